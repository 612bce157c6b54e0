// SPDX-License-Identifier: Apache-2.0
#include "app/device_list_model.h"

#include <arpa/inet.h>

#include <QDateTime>
#include <QFont>
#include <algorithm>

#include "links/device_refinder.h"

namespace {

constexpr int kFlushMs = 1000;

// Dotted IPv4 text with each part padded to three digits, so that text order is address
// order; other texts as they stand.
QString sortableAddress(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return text;
    QString out;
    for (const QString& p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok) return text;
        out += QStringLiteral("%1.").arg(n, 3, 10, QLatin1Char('0'));
    }
    return out;
}

}  // namespace

QString DeviceEntry::addressText() const {
    if (way == Way::Usb) return {};
    if (way == Way::Mqtt) return address;
    return QString::fromStdString(target_string(connectionTarget()));
}

FleetTarget DeviceEntry::fleetTarget() const {
    return connectionTarget();
}

ConnectionTarget DeviceEntry::connectionTarget() const {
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

void DeviceEntry::setTarget(const ConnectionTarget& target) {
    way = target.way;
    address = QString::fromStdString(target.label());
    port = target.way == Way::Net ? target.port : 0;
}

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractTableModel(parent) {
    headers_ = {QStringLiteral("Name"),       QStringLiteral("Address"),
                QStringLiteral("Way"),        QStringLiteral("MAC"),
                QStringLiteral("Software"),   QStringLiteral("Hardware"),
                QStringLiteral("Last heard"), QStringLiteral("State")};
    ways_ = {QStringLiteral("USB"), QStringLiteral("Network"), QStringLiteral("MQTT")};
    tick_.setInterval(kFlushMs);
    connect(&tick_, &QTimer::timeout, this, &DeviceListModel::flush);
    tick_.start();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const DeviceEntry& e = entry(index.row());
    if (role == SortRole) {
        switch (index.column()) {
            case Address:
                return sortableAddress(e.address) +
                       QStringLiteral(":%1").arg(e.port, 5, 10, QLatin1Char('0'));
            case WayColumn:
                return way_number(e.way);
            case LastHeard:
                return e.lastHeardMs;
            default:
                break;
        }
        role = Qt::DisplayRole;
    }
    // The state may be longer than its column: in full on hovering.
    if (role == Qt::ToolTipRole && index.column() == State && !e.state.isEmpty()) return e.state;
    if (index.row() == chosenRow_) {
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::AccessibleDescriptionRole ||
            (role == Qt::ToolTipRole && index.column() == Name))
            return chosenWords_;
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Name:
            return e.name;
        case Address:
            return e.addressText();
        case WayColumn:
            return ways_.value(way_number(e.way));
        case Mac:
            return e.mac;
        case Software:
            return e.software;
        case Hardware:
            return e.hardware;
        case LastHeard:
            return e.lastHeardMs == 0 ? QString()
                                      : QDateTime::fromMSecsSinceEpoch(e.lastHeardMs)
                                            .toString(QStringLiteral("HH:mm:ss"));
        case State:
            return e.state;
        default:
            return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return headers_.value(section);
}

void DeviceListModel::setTexts(const QStringList& headers, const QStringList& ways) {
    headers_ = headers;
    ways_ = ways;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!rows_.empty()) emit dataChanged(index(0, WayColumn), index(count() - 1, WayColumn));
}

QString DeviceListModel::keyOf(Way way, const QString& address, int port) {
    return QStringLiteral("%1|%2|%3").arg(way_number(way)).arg(address.toLower()).arg(port);
}

int DeviceListModel::findKey(const QString& key) const {
    return byKey_.value(key, -1);
}

DeviceEntry& DeviceListModel::at(int row) {
    return row < count() ? rows_[static_cast<size_t>(row)]
                         : pending_[static_cast<size_t>(row - count())];
}

int DeviceListModel::findMac(const QString& mac) const {
    if (mac.isEmpty()) return -1;
    const int row = byMac_.value(mac, -1);
    if (row < 0 || row >= count() + static_cast<int>(pending_.size())) return -1;
    const DeviceEntry& e = row < count() ? rows_[static_cast<size_t>(row)]
                                         : pending_[static_cast<size_t>(row - count())];
    return e.way == Way::Net && e.port == 0 && normal_mac(e.mac) == mac ? row : -1;
}

void DeviceListModel::moveRow(int row, const QString& address) {
    DeviceEntry& e = at(row);
    const QString oldKey = keyOf(Way::Net, e.address, 0);
    in_addr a{};
    if (inet_pton(AF_INET, e.address.toLatin1().constData(), &a) == 1 &&
        byAddress_.value(a.s_addr, -1) == row)
        byAddress_.remove(a.s_addr);
    byKey_.remove(oldKey);
    e.address = address;
    const QString key = keyOf(Way::Net, address, 0);
    byKey_.insert(key, row);
    if (chosenKey_ == oldKey) chosenKey_ = key;
    if (row >= count()) return;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    if (e.added) emit addedChanged();
}

void DeviceListModel::heardName(const QString& address, const QString& name, const QString& mac) {
    const QString key = keyOf(Way::Net, address, 0);
    int row = findKey(key);
    if (row < 0) {
        row = findMac(mac);
        if (row >= 0) moveRow(row, address);
    }
    if (row < 0) {
        // New: waits for the tick; its announcement marks it heard.
        DeviceEntry e;
        e.address = address;
        e.name = name;
        e.mac = mac;
        e.heard = true;
        row = count() + static_cast<int>(pending_.size());
        pending_.push_back(std::move(e));
        byKey_.insert(key, row);
    } else if (row < count()) {
        DeviceEntry& e = rows_[static_cast<size_t>(row)];
        e.heard = true;
        if (e.name != name) {
            e.name = name;
            changed(row, Name);
        }
        if (e.mac.isEmpty() && !mac.isEmpty()) {
            e.mac = mac;
            changed(row, Mac);
        }
    } else {
        DeviceEntry& e = pending_[static_cast<size_t>(row - count())];
        e.name = name;
        if (e.mac.isEmpty()) e.mac = mac;
    }
    if (!mac.isEmpty()) byMac_.insert(mac, row);
    in_addr a{};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &a) == 1)
        byAddress_.insert(a.s_addr, row);
}

void DeviceListModel::heardFrom(quint32 address) {
    const auto it = byAddress_.constFind(address);
    if (it == byAddress_.constEnd()) return;  // its name comes with the first announcement
    const size_t row = static_cast<size_t>(it.value());
    if (heardTick_.size() <= row) heardTick_.resize(row + 1024, 0);
    if (heardTick_[row] == tickNo_) return;
    heardTick_[row] = tickNo_;
    heardNow_.push_back(static_cast<int>(row));
}

void DeviceListModel::changed(int row, int column) {
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void DeviceListModel::flush() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!pending_.empty()) {
        const int first = count();
        beginInsertRows({}, first, first + static_cast<int>(pending_.size()) - 1);
        for (DeviceEntry& e : pending_) rows_.push_back(std::move(e));
        pending_.clear();
        endInsertRows();
    }
    if (heardNow_.empty()) return;
    int low = count();
    int high = -1;
    for (int row : heardNow_) {
        if (row >= count()) continue;
        rows_[static_cast<size_t>(row)].lastHeardMs = now;
        low = std::min(low, row);
        high = std::max(high, row);
    }
    heardNow_.clear();
    ++tickNo_;
    if (high >= low)
        emit dataChanged(index(low, LastHeard), index(high, LastHeard), {Qt::DisplayRole});
}

int DeviceListModel::add(DeviceEntry e) {
    flush();
    const int found = findKey(keyOf(e.way, e.address, e.port));
    if (found >= 0) {
        if (!rows_[static_cast<size_t>(found)].added) {
            rows_[static_cast<size_t>(found)].added = true;
            emit addedChanged();
        }
        return found;
    }
    e.added = true;
    const int row = count();
    beginInsertRows({}, row, row);
    byKey_.insert(keyOf(e.way, e.address, e.port), row);
    rows_.push_back(std::move(e));
    endInsertRows();
    emit addedChanged();
    return row;
}

void DeviceListModel::forget(QList<int> rows) {
    flush();
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    bool any = false;
    for (int row : rows) {
        if (row < 0 || row >= count()) continue;
        DeviceEntry& e = rows_[static_cast<size_t>(row)];
        if (!e.added) continue;
        any = true;
        e.added = false;
        if (e.heard) continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
    if (!any) return;
    rebuildIndex();
    emit addedChanged();
}

void DeviceListModel::deviceMoved(const QString& from, const QString& to) {
    flush();
    const int old = findKey(keyOf(Way::Net, from, 0));
    if (old < 0 || from == to) return;
    const int now = findKey(keyOf(Way::Net, to, 0));
    if (now < 0) {
        moveRow(old, to);
        return;
    }
    const DeviceEntry gone = rows_[static_cast<size_t>(old)];
    DeviceEntry& kept = rows_[static_cast<size_t>(now)];
    for (auto [mine, theirs] : {std::pair{&kept.name, &gone.name},
                                {&kept.mac, &gone.mac},
                                {&kept.software, &gone.software},
                                {&kept.hardware, &gone.hardware}}) {
        if (mine->isEmpty()) *mine = *theirs;
    }
    kept.added = kept.added || gone.added;
    if (chosenKey_ == keyOf(Way::Net, from, 0)) chosenKey_ = keyOf(Way::Net, to, 0);
    emit dataChanged(index(now, 0), index(now, ColumnCount - 1));
    beginRemoveRows({}, old, old);
    rows_.erase(rows_.begin() + old);
    endRemoveRows();
    rebuildIndex();
    if (gone.added) emit addedChanged();
}

void DeviceListModel::setUsbPresent(bool present, const QString& usbWord) {
    flush();
    const QString key = keyOf(Way::Usb, {}, 0);
    const int row = findKey(key);
    if (present && row < 0) {
        DeviceEntry e;
        e.way = Way::Usb;
        e.name = usbWord;
        beginInsertRows({}, count(), count());
        byKey_.insert(key, count());
        rows_.push_back(std::move(e));
        endInsertRows();
    } else if (!present && row >= 0) {
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
        rebuildIndex();
    }
}

void DeviceListModel::rebuildIndex() {
    byKey_.clear();
    byAddress_.clear();
    byMac_.clear();
    heardTick_.clear();
    heardNow_.clear();
    for (int row = 0; row < count(); ++row) {
        const DeviceEntry& e = entry(row);
        byKey_.insert(keyOf(e.way, e.address, e.port), row);
        if (!e.mac.isEmpty()) byMac_.insert(normal_mac(e.mac), row);
        in_addr a{};
        if (e.heard && inet_pton(AF_INET, e.address.toLatin1().constData(), &a) == 1)
            byAddress_.insert(a.s_addr, row);
    }
    chosenRow_ = chosenKey_.isEmpty() ? -1 : findKey(chosenKey_);
}

std::vector<DeviceEntry> DeviceListModel::addedEntries() const {
    std::vector<DeviceEntry> out;
    for (const DeviceEntry& e : rows_)
        if (e.added) out.push_back(e);
    return out;
}

void DeviceListModel::setState(int row, const QString& state) {
    if (row < 0 || row >= count()) return;
    rows_[static_cast<size_t>(row)].state = state;
    changed(row, State);
}

void DeviceListModel::setChosen(const ConnectionTarget* target, const QString& words) {
    QString key;
    if (target) {
        const bool mqtt = target->way == Way::Mqtt;
        const QString address = QString::fromStdString(mqtt ? target->deviceNo : target->address);
        key = keyOf(target->way, address, mqtt ? 0 : target->port);
        // A device heard on the network is listed without a port.
        if (findKey(key) < 0) key = keyOf(target->way, address, 0);
    }
    const int old = chosenRow_;
    chosenKey_ = key;
    chosenWords_ = words;
    chosenRow_ = key.isEmpty() ? -1 : findKey(key);
    for (int row : {old, chosenRow_})
        if (row >= 0 && row < count()) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DeviceListModel::setSoftware(int row, const QString& software) {
    if (row < 0 || row >= count()) return;
    rows_[static_cast<size_t>(row)].software = software;
    changed(row, Software);
}

void DeviceListModel::setDetails(int row, const QString& name, const QString& mac,
                                 const QString& software, const QString& hardware) {
    if (row < 0 || row >= count()) return;
    DeviceEntry& e = rows_[static_cast<size_t>(row)];
    if (!name.isEmpty()) e.name = name;
    e.mac = mac;
    const QString normal = normal_mac(mac);
    if (!normal.isEmpty()) byMac_.insert(normal, row);
    e.software = software;
    e.hardware = hardware;
    emit dataChanged(index(row, Name), index(row, Hardware), {Qt::DisplayRole});
}

DeviceFilterModel::DeviceFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(DeviceListModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void DeviceFilterModel::setFilterText(const QString& text) {
    filter_ = text.trimmed();
    invalidateFilter();
}

bool DeviceFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (filter_.isEmpty()) return true;
    const auto* m = static_cast<const DeviceListModel*>(sourceModel());
    const DeviceEntry& e = m->entry(sourceRow);
    return e.name.contains(filter_, Qt::CaseInsensitive) ||
           e.addressText().contains(filter_, Qt::CaseInsensitive) ||
           e.mac.contains(filter_, Qt::CaseInsensitive);
}

bool DeviceFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant l = left.data(sortRole());
    const QVariant r = right.data(sortRole());
    if (l.typeId() == QMetaType::QString)
        return QString::compare(l.toString(), r.toString(), Qt::CaseInsensitive) < 0;
    return l.toLongLong() < r.toLongLong();
}
