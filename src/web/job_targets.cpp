// SPDX-License-Identifier: Apache-2.0
#include "web/job_targets.h"

#include <QJsonArray>
#include <QSet>

#include "common/sfunc.h"

namespace {

bool readOne(const QString& text, FleetTarget& t) {
    if (text == QLatin1String("usb")) return true;
    if (text.startsWith(QLatin1String("mqtt:"))) {
        t.deviceNo = text.mid(5).toStdString();
        return !t.deviceNo.empty() && is_device_no_text(t.deviceNo);
    }
    QString address = text;
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        const QString port = text.mid(colon + 1);
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!ok || port.isEmpty() || !port.front().isDigit() || n < 1 || n > 65535) return false;
        t.port = n;
        address = text.left(colon);
    }
    if (!IsLegalIP(address)) return false;
    t.address = address.toStdString();
    return true;
}

}  // namespace

bool read_job_target(const QString& text, FleetTarget& out) {
    FleetTarget t;
    if (!readOne(text, t)) return false;
    out = std::move(t);
    return true;
}

bool read_job_targets(const QJsonValue& value, size_t max, std::vector<FleetTarget>& out,
                      QString& error) {
    out.clear();
    if (!value.isArray() || value.toArray().isEmpty()) {
        error = QStringLiteral("targets must be a non-empty array of device addresses");
        return false;
    }
    const QJsonArray list = value.toArray();
    if (static_cast<size_t>(list.size()) > max) {
        error = QStringLiteral("at most %1 targets at once").arg(max);
        return false;
    }
    QSet<QString> seen;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString text = list[i].toString();
        FleetTarget t;
        if (!list[i].isString() || !readOne(text, t)) {
            error = QStringLiteral("targets[%1] is no IPv4 address[:port], mqtt:DEVICE-NO or usb")
                        .arg(i);
            return false;
        }
        if (seen.contains(text)) continue;
        seen.insert(text);
        out.push_back(std::move(t));
    }
    return true;
}

QString target_text(const FleetTarget& t) {
    if (!t.deviceNo.empty()) return QStringLiteral("mqtt:") + QString::fromStdString(t.deviceNo);
    if (t.address.empty()) return QStringLiteral("usb");
    QString s = QString::fromStdString(t.address);
    if (t.port != 0) s += QStringLiteral(":%1").arg(t.port);
    return s;
}
