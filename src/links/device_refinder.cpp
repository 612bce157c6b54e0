// SPDX-License-Identifier: Apache-2.0
#include "links/device_refinder.h"

#include <arpa/inet.h>

#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

#include "links/device_table.h"
#include "links/discovery_listener.h"
#include "protocol/device_reply.h"

namespace {

QJsonObject jsonObject(const std::string& text, const CodePage& codePage) {
    return read_device_reply(text, codePage).object;  // empty unless a JSON object
}

std::string dotted(quint32 address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace

QString normal_mac(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$"));
    if (!form.match(text).hasMatch()) return QString();
    QString mac = text.toUpper();
    mac.replace(u'-', u':');
    return mac;
}

DeviceIdentity identity_from_system_info(const std::string& reply, const CodePage& codePage) {
    const QJsonObject root = jsonObject(reply, codePage);
    DeviceIdentity who;
    const QJsonValue name = root.value(QStringLiteral("name"));
    if (name.isString()) who.name = name.toString();
    for (const char* interface : {"eth0", "wlan", "4g"}) {
        const QJsonValue mac =
            root.value(QLatin1String(interface)).toObject().value(QStringLiteral("mac"));
        const QString normal = normal_mac(mac.toString());
        if (!normal.isEmpty() && !who.macs.contains(normal)) who.macs << normal;
    }
    return who;
}

DeviceRefinder::DeviceRefinder(DiscoveryListener& discovery, QObject* parent)
    : QObject(parent), discovery_(discovery) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &DeviceRefinder::onTimeout);
}

bool DeviceRefinder::start(const std::string& oldAddress, const DeviceIdentity& who,
                           std::chrono::milliseconds wait) {
    stop();
    if (who.empty()) return false;
    oldAddress_ = oldAddress;
    who_ = who;
    sameNameBefore_.clear();
    const QString listedName = DeviceTable::rowName(who.name);  // as the rows keep names
    for (const DeviceTable::Row& row : discovery_.table().rows()) {
        if (row.name == listedName && row.address != oldAddress)
            sameNameBefore_.push_back(row.address);
    }
    lastHeardAtOld_ = -1;
    waitMs_ = wait.count();
    watching_ = true;
    clock_.start();
    connect(&discovery_, &DiscoveryListener::announced, this, &DeviceRefinder::onAnnouncement);
    timer_.start(wait);
    return true;
}

void DeviceRefinder::stop() {
    if (!watching_) return;
    watching_ = false;
    timer_.stop();
    disconnect(&discovery_, &DiscoveryListener::announced, this, &DeviceRefinder::onAnnouncement);
}

void DeviceRefinder::onAnnouncement(quint32 address, const std::string& jsonstr) {
    if (!watching_) return;
    const std::string from = dotted(address);
    const QString mac =
        normal_mac(jsonObject(jsonstr, codePage_).value(QStringLiteral("mac")).toString());
    bool same = false;
    if (!mac.isEmpty() && !who_.macs.isEmpty()) {
        same = who_.macs.contains(mac);
    } else {
        QString name;
        const bool otherOfTheName = std::find(sameNameBefore_.begin(), sameNameBefore_.end(),
                                              from) != sameNameBefore_.end();
        same = !who_.name.isEmpty() && announcement_name(jsonstr, name, codePage_) &&
               name == who_.name && !otherOfTheName;
    }
    if (!same) return;
    if (from == oldAddress_) {
        lastHeardAtOld_ = clock_.elapsed();
        return;
    }
    stop();
    emit found(QString::fromStdString(from));
}

void DeviceRefinder::onTimeout() {
    if (!watching_) return;
    const bool stillAtOld = lastHeardAtOld_ >= 0 && lastHeardAtOld_ * 2 >= waitMs_;
    stop();
    emit notBack(stillAtOld);
}
