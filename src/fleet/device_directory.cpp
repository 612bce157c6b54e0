// SPDX-License-Identifier: Apache-2.0
#include "fleet/device_directory.h"

#include <arpa/inet.h>

#include <QDateTime>
#include <algorithm>

#include "links/device_refinder.h"
#include "links/discovery_listener.h"

namespace {

bool ipv4(const QString& text, quint32& address) {
    in_addr a{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1) return false;
    address = a.s_addr;
    return true;
}

}  // namespace

QString DirectoryEntry::addressText() const {
    if (way == Way::Usb) return {};
    if (way == Way::Mqtt) return address;
    return QString::fromStdString(target_string(connectionTarget()));
}

ConnectionTarget DirectoryEntry::connectionTarget() const {
    ConnectionTarget t;
    t.way = way;
    if (way == Way::Mqtt) {
        t.deviceNo = address.toStdString();
    } else if (way == Way::Net) {
        t.address = address.toStdString();
        t.port = port;
    }
    return t;
}

void DirectoryEntry::setTarget(const ConnectionTarget& target) {
    way = target.way;
    address = way == Way::Usb ? QString() : QString::fromStdString(target.label());
    port = target.way == Way::Net ? target.port : 0;
}

DeviceDirectory::DeviceDirectory(QObject* parent) : QObject(parent) {
    tick_.setInterval(kDefaultTickMs);
    connect(&tick_, &QTimer::timeout, this, &DeviceDirectory::flush);
    tick_.start();
}

void DeviceDirectory::follow(const DiscoveryListener& listener) {
    listener_ = &listener;
    const auto named = [this, &listener](int row) {
        const DeviceTable::Row& r = listener.table().rows()[static_cast<size_t>(row)];
        heard(QString::fromStdString(r.address), r.name, r.mac);
    };
    for (size_t row = 0; row < listener.table().size(); ++row) named(static_cast<int>(row));
    connect(&listener, &DiscoveryListener::deviceAdded, this, named);
    connect(&listener, &DiscoveryListener::deviceRenamed, this, named);
    connect(&listener, &DiscoveryListener::announced, this,
            [this](quint32 address, const std::string&) { heardFrom(address); });
}

QString DeviceDirectory::keyOf(Way way, const QString& address, int port) {
    return QStringLiteral("%1|%2|%3").arg(way_number(way)).arg(address.toLower()).arg(port);
}

QString DeviceDirectory::keyOf(const ConnectionTarget& target) {
    const bool net = target.way == Way::Net;
    return keyOf(target.way,
                 target.way == Way::Usb ? QString() : QString::fromStdString(target.label()),
                 net ? target.port : 0);
}

int DeviceDirectory::find(const ConnectionTarget& target) const {
    return byKey_.value(keyOf(target), -1);
}

int DeviceDirectory::findDevice(const ConnectionTarget& target, int defaultPort) const {
    const int found = find(target);
    if (found >= 0 || target.way != Way::Net) return found;
    ConnectionTarget other = target;
    if (target.port == 0)
        other.port = defaultPort;
    else if (target.port == defaultPort)
        other.port = 0;
    else
        return -1;
    return find(other);
}

int DeviceDirectory::movableWithMac(const QString& mac) const {
    if (mac.isEmpty()) return -1;
    const int i = byMac_.value(mac, -1);
    if (i < 0 || i >= static_cast<int>(entries_.size())) return -1;
    const DirectoryEntry& e = entry(i);
    const bool merelyHeard = e.sources == static_cast<unsigned>(DeviceSource::Heard);
    return e.way == Way::Net && e.port == 0 && merelyHeard && normal_mac(e.mac) == mac ? i : -1;
}

void DeviceDirectory::moveTo(int i, const QString& address) {
    DirectoryEntry& e = at(i);
    const ConnectionTarget from = e.connectionTarget();
    quint32 old = 0;
    if (ipv4(e.address, old) && byAddress_.value(old, -1) == i) {
        byAddress_.remove(old);
        left_.insert(old);
    }
    byKey_.remove(keyOf(from));
    e.address = address;
    byKey_.insert(keyOf(Way::Net, address, 0), i);
    if (i < shown_) emit entryMoved(i, from);
}

void DeviceDirectory::heard(const QString& address, const QString& name, const QString& mac) {
    const QString normal = normal_mac(mac);
    const QString key = keyOf(Way::Net, address, 0);
    int i = byKey_.value(key, -1);
    if (i < 0) {
        i = movableWithMac(normal);
        if (i >= 0) moveTo(i, address);
    }
    if (i < 0) {
        // New: waits for the tick.
        DirectoryEntry e;
        e.address = address;
        e.name = name;
        e.mac = mac;
        e.sources = static_cast<unsigned>(DeviceSource::Heard);
        i = static_cast<int>(entries_.size());
        entries_.push_back(std::move(e));
        byKey_.insert(key, i);
    } else {
        DirectoryEntry& e = at(i);
        bool change = !e.heard();
        e.sources |= static_cast<unsigned>(DeviceSource::Heard);
        if (e.name != name) {
            e.name = name;
            change = true;
        }
        if (e.mac.isEmpty() && !mac.isEmpty()) {
            e.mac = mac;
            change = true;
        }
        if (change) changed(i);
    }
    if (!normal.isEmpty()) byMac_.insert(normal, i);
    quint32 a = 0;
    if (ipv4(address, a)) {
        byAddress_.insert(a, i);
        left_.remove(a);
    }
}

void DeviceDirectory::heardFrom(quint32 address) {
    auto it = byAddress_.constFind(address);
    if (it == byAddress_.constEnd()) {
        // A device known by its MAC may have come back to an address it left; any other
        // sender's name comes with its first announcement.
        if (!listener_ || !left_.contains(address)) return;
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = address;
        if (!inet_ntop(AF_INET, &a, text, sizeof text)) return;
        const int row = listener_->table().find(text);
        if (row < 0) return;
        const DeviceTable::Row& r = listener_->table().rows()[static_cast<size_t>(row)];
        if (r.mac.isEmpty()) return;
        heard(QString::fromLatin1(text), r.name, r.mac);
        it = byAddress_.constFind(address);
        if (it == byAddress_.constEnd()) return;
    }
    const size_t i = static_cast<size_t>(it.value());
    if (heardTick_.size() <= i) heardTick_.resize(i + 1024, 0);
    if (heardTick_[i] == tickNo_) return;
    heardTick_[i] = tickNo_;
    heardNow_.push_back(static_cast<int>(i));
}

void DeviceDirectory::flush() {
    const int all = static_cast<int>(entries_.size());
    if (shown_ < all) {
        emit aboutToAppend(shown_, all - 1);
        const int first = shown_;
        shown_ = all;
        emit appended(first, all - 1);
    }
    if (heardNow_.empty()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<int> heardNow;
    heardNow.reserve(static_cast<qsizetype>(heardNow_.size()));
    for (int i : heardNow_) {
        if (i >= shown_) continue;
        at(i).lastHeardMs = now;
        heardNow << i;
    }
    heardNow_.clear();
    ++tickNo_;
    if (!heardNow.isEmpty()) emit heardAgain(heardNow);
}

void DeviceDirectory::changed(int i) {
    if (i < shown_) emit entryChanged(i);
}

int DeviceDirectory::append(DirectoryEntry e) {
    flush();
    const int i = shown_;
    emit aboutToAppend(i, i);
    entries_.push_back(std::move(e));
    indexEntry(i);
    shown_ = i + 1;
    emit appended(i, i);
    return i;
}

void DeviceDirectory::removeAt(int i) {
    flush();
    emit aboutToRemove(i);
    entries_.erase(entries_.begin() + i);
    --shown_;
    rebuildIndex();
    emit removed(i);
}

void DeviceDirectory::indexEntry(int i) {
    const DirectoryEntry& e = entry(i);
    byKey_.insert(keyOf(e.way, e.address, e.port), i);
    const QString mac = normal_mac(e.mac);
    if (!mac.isEmpty()) byMac_.insert(mac, i);
    quint32 a = 0;
    if (e.heard() && ipv4(e.address, a)) byAddress_.insert(a, i);
}

void DeviceDirectory::rebuildIndex() {
    byKey_.clear();
    byAddress_.clear();
    byMac_.clear();
    heardTick_.clear();
    heardNow_.clear();
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) indexEntry(i);
}

void DeviceDirectory::setSource(DeviceSource source, const std::vector<FleetTarget>& targets) {
    flush();
    const unsigned bit = static_cast<unsigned>(source);
    QSet<QString> wanted;
    for (const FleetTarget& t : targets) wanted.insert(keyOf(t));
    for (int i = shown_ - 1; i >= 0; --i) {
        DirectoryEntry& e = at(i);
        if (!e.has(source) || wanted.contains(keyOf(e.way, e.address, e.port))) continue;
        e.sources &= ~bit;
        if (e.sources == 0)
            removeAt(i);
        else
            changed(i);
    }
    for (const FleetTarget& t : targets) {
        const int i = find(t);
        if (i >= 0) {
            if (!entry(i).has(source)) {
                at(i).sources |= bit;
                changed(i);
            }
            continue;
        }
        DirectoryEntry e;
        e.setTarget(t);
        e.sources = bit;
        append(std::move(e));
    }
}

void DeviceDirectory::setListed(const std::vector<FleetTarget>& listed) {
    setSource(DeviceSource::Listed, listed);
}

void DeviceDirectory::setAdded(const std::vector<FleetTarget>& added) {
    setSource(DeviceSource::Added, added);
}

int DeviceDirectory::add(const ConnectionTarget& target, const QString& name) {
    flush();
    const int found = find(target);
    if (found >= 0) {
        if (!entry(found).added()) {
            at(found).sources |= static_cast<unsigned>(DeviceSource::Added);
            changed(found);
            emit addedChanged();
        }
        return found;
    }
    DirectoryEntry e;
    e.setTarget(target);
    e.name = name;
    e.sources = static_cast<unsigned>(DeviceSource::Added);
    const int i = append(std::move(e));
    emit addedChanged();
    return i;
}

int DeviceDirectory::forget(const std::vector<ConnectionTarget>& targets) {
    flush();
    int forgotten = 0;
    for (const ConnectionTarget& t : targets) {
        const int i = find(t);
        if (i < 0 || !entry(i).added()) continue;
        ++forgotten;
        at(i).sources &= ~static_cast<unsigned>(DeviceSource::Added);
        if (entry(i).sources == 0)
            removeAt(i);
        else
            changed(i);
    }
    if (forgotten > 0) emit addedChanged();
    return forgotten;
}

std::vector<FleetTarget> DeviceDirectory::addedTargets() const {
    std::vector<FleetTarget> out;
    for (const DirectoryEntry& e : entries_)
        if (e.added()) out.push_back(e.fleetTarget());
    return out;
}

void DeviceDirectory::setUsbPresent(bool present, const QString& name) {
    flush();
    ConnectionTarget usb;
    usb.way = Way::Usb;
    const int i = find(usb);
    if (present && i < 0) {
        DirectoryEntry e;
        e.way = Way::Usb;
        e.name = name;
        e.sources = static_cast<unsigned>(DeviceSource::Usb);
        append(std::move(e));
    } else if (!present && i >= 0) {
        at(i).sources &= ~static_cast<unsigned>(DeviceSource::Usb);
        if (entry(i).sources == 0)
            removeAt(i);
        else
            changed(i);
    }
}

void DeviceDirectory::learnt(int i, const QString& name, const QString& mac,
                             const QString& software, const QString& hardware) {
    if (i < 0 || i >= shown_) return;
    DirectoryEntry& e = at(i);
    for (auto [mine, told] : {std::pair{&e.name, &name},
                              {&e.mac, &mac},
                              {&e.software, &software},
                              {&e.hardware, &hardware}}) {
        if (!told->isEmpty()) *mine = *told;
    }
    e.lastAnswerMs = QDateTime::currentMSecsSinceEpoch();
    changed(i);
    const QString normal = normal_mac(mac);
    if (normal.isEmpty()) return;
    const int before = movableWithMac(normal);
    byMac_.insert(normal, i);
    if (before < 0 || before == i || e.way != Way::Net || e.port != 0) return;
    // The device left the address it was heard at: what it was known by there comes along.
    moved(entry(before).address, e.address);
}

void DeviceDirectory::moved(const QString& from, const QString& to) {
    flush();
    const int old = find(ConnectionTarget{Way::Net, from.toStdString(), 0, {}});
    if (old < 0 || from == to) return;
    const int now = find(ConnectionTarget{Way::Net, to.toStdString(), 0, {}});
    if (now < 0) {
        const bool added = entry(old).added();
        moveTo(old, to);
        if (added) emit addedChanged();
        return;
    }
    const DirectoryEntry gone = entry(old);
    DirectoryEntry& kept = at(now);
    for (auto [mine, theirs] : {std::pair{&kept.name, &gone.name},
                                {&kept.mac, &gone.mac},
                                {&kept.software, &gone.software},
                                {&kept.hardware, &gone.hardware}}) {
        if (mine->isEmpty()) *mine = *theirs;
    }
    kept.sources |= gone.sources;
    kept.lastHeardMs = std::max(kept.lastHeardMs, gone.lastHeardMs);
    kept.lastAnswerMs = std::max(kept.lastAnswerMs, gone.lastAnswerMs);
    emit entryMoved(now, gone.connectionTarget());
    changed(now);
    removeAt(old);
    if (gone.added()) emit addedChanged();
}
