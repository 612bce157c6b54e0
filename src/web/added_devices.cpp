// SPDX-License-Identifier: Apache-2.0
#include "web/added_devices.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <fstream>

namespace {

QString hostsPath(const QString& dir) {
    return dir + QStringLiteral("/added-hosts");
}
QString mqttPath(const QString& dir) {
    return dir + QStringLiteral("/added-mqtt");
}

using Reader = bool (*)(std::istream&, const std::string&, std::vector<FleetTarget>&, std::string&);

bool readList(const QString& path, Reader read, std::vector<FleetTarget>& out, QString& error) {
    if (!QFile::exists(path)) return true;
    std::ifstream in(QFile::encodeName(path).constData());
    std::string why;
    std::vector<FleetTarget> got;
    if (!in || !read(in, path.toStdString(), got, why)) {
        error =
            why.empty() ? QStringLiteral("cannot read %1").arg(path) : QString::fromStdString(why);
        return false;
    }
    out.insert(out.end(), got.begin(), got.end());
    return true;
}

// The whole file at once (a temporary renamed over it), never half written.
bool writeList(const QString& path, const QByteArray& text, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

bool same_target(const FleetTarget& a, const FleetTarget& b, int defaultPort) {
    if (a.way != b.way) return false;
    if (a.way == Way::Mqtt) return a.deviceNo == b.deviceNo;
    return a.address == b.address &&
           (a.port ? a.port : defaultPort) == (b.port ? b.port : defaultPort);
}

bool AddedDevices::load(QString& error) {
    list_.clear();
    return readList(hostsPath(dir_), &read_host_list, list_, error) &&
           readList(mqttPath(dir_), &read_device_no_list, list_, error);
}

bool AddedDevices::contains(const FleetTarget& target, int defaultPort) const {
    return std::any_of(list_.begin(), list_.end(),
                       [&](const FleetTarget& t) { return same_target(t, target, defaultPort); });
}

bool AddedDevices::add(const FleetTarget& target, QString& error) {
    std::vector<FleetTarget> next = list_;
    next.push_back(target);
    if (!save(next, error)) return false;
    list_ = std::move(next);
    return true;
}

bool AddedDevices::remove(const FleetTarget& target, int defaultPort, QString& error) {
    std::vector<FleetTarget> next = list_;
    std::erase_if(next, [&](const FleetTarget& t) { return same_target(t, target, defaultPort); });
    if (next.size() == list_.size()) return false;
    if (!save(next, error)) return false;
    list_ = std::move(next);
    return true;
}

bool AddedDevices::save(const std::vector<FleetTarget>& list, QString& error) const {
    QByteArray hosts = "# Devices added through ondra-web: ADDRESS[:PORT] a line.\n";
    QByteArray numbers = "# MQTT device numbers added through ondra-web, one a line.\n";
    for (const FleetTarget& t : list) {
        if (t.way == Way::Mqtt) {
            numbers += QByteArray::fromStdString(t.deviceNo) + '\n';
        } else if (t.way == Way::Net) {
            hosts += QByteArray::fromStdString(target_string(t)) + '\n';
        }
    }
    return writeList(hostsPath(dir_), hosts, error) && writeList(mqttPath(dir_), numbers, error);
}
