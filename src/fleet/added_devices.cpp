// SPDX-License-Identifier: Apache-2.0
#include "fleet/added_devices.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using Reader = bool (*)(std::istream&, const std::string&, std::vector<FleetTarget>&, std::string&);

// One list of the old two-file form; a missing file is an empty list.
bool readLegacyList(const QString& path, Reader read, std::vector<FleetTarget>& out,
                    QString& error) {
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

// "net ADDRESS[:PORT]" or "mqtt DEVICE-NUMBER" as a target; false with `why`.
bool readLine(const QString& line, FleetTarget& out, std::string& why) {
    const qsizetype space = line.indexOf(u' ');
    const QString kind = space < 0 ? line : line.left(space);
    const bool mqtt = kind == QLatin1String("mqtt");
    if (!mqtt && kind != QLatin1String("net")) {
        why = "\"" + kind.toStdString() + "\" is neither net nor mqtt";
        return false;
    }
    std::istringstream in(space < 0 ? std::string() : line.mid(space + 1).trimmed().toStdString());
    std::vector<FleetTarget> targets;
    if (!(mqtt ? read_device_no_list(in, "", targets, why) : read_host_list(in, "", targets, why)))
        return false;
    if (targets.size() != 1) {
        why = "names no device";
        return false;
    }
    out = targets[0];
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
    QFile file(path_);
    if (!file.exists()) return legacyDir_.isEmpty() || loadLegacy(error);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path_, file.errorString());
        return false;
    }
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        FleetTarget t;
        std::string why;
        if (!readLine(line, t, why)) {
            // The rest is still read: one bad line must not cost the others.
            if (error.isEmpty())
                error = QStringLiteral("%1:%2: %3")
                            .arg(path_)
                            .arg(number)
                            .arg(QString::fromStdString(why));
            continue;
        }
        if (!contains(t, 0)) list_.push_back(t);
    }
    return error.isEmpty();
}

bool AddedDevices::loadLegacy(QString& error) {
    return readLegacyList(legacyDir_ + QStringLiteral("/added-hosts"), &read_host_list, list_,
                          error) &&
           readLegacyList(legacyDir_ + QStringLiteral("/added-mqtt"), &read_device_no_list, list_,
                          error);
}

bool AddedDevices::contains(const FleetTarget& target, int defaultPort) const {
    return std::any_of(list_.begin(), list_.end(),
                       [&](const FleetTarget& t) { return same_target(t, target, defaultPort); });
}

bool AddedDevices::add(const FleetTarget& target, QString& error) {
    std::vector<FleetTarget> next = list_;
    next.push_back(target);
    return replace(std::move(next), error);
}

bool AddedDevices::remove(const FleetTarget& target, int defaultPort, QString& error) {
    std::vector<FleetTarget> next = list_;
    std::erase_if(next, [&](const FleetTarget& t) { return same_target(t, target, defaultPort); });
    if (next.size() == list_.size()) return false;
    return replace(std::move(next), error);
}

bool AddedDevices::replace(std::vector<FleetTarget> list, QString& error) {
    if (!save(list, error)) return false;
    list_ = std::move(list);
    return true;
}

bool AddedDevices::save(const std::vector<FleetTarget>& list, QString& error) const {
    QByteArray text =
        "# Devices added by hand: \"net ADDRESS[:PORT]\" or \"mqtt DEVICE-NUMBER\".\n";
    for (const FleetTarget& t : list) {
        if (t.way == Way::Mqtt) {
            text += "mqtt " + QByteArray::fromStdString(t.deviceNo) + '\n';
        } else if (t.way == Way::Net) {
            text += "net " + QByteArray::fromStdString(target_string(t)) + '\n';
        }
    }
    // The whole file at once (a temporary renamed over it), never half written.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path_, file.errorString());
        return false;
    }
    return true;
}
