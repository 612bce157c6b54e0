// SPDX-License-Identifier: Apache-2.0
#include "app/device_list_model.h"

#include <QDateTime>
#include <QFont>
#include <algorithm>

namespace {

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

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractTableModel(parent) {
    // English texts until setTexts gives the page's own.
    headers_ = {QStringLiteral("Name"),       QStringLiteral("Address"),
                QStringLiteral("Way"),        QStringLiteral("MAC"),
                QStringLiteral("Software"),   QStringLiteral("Hardware"),
                QStringLiteral("Last heard"), QStringLiteral("State")};
    ways_ = {QStringLiteral("USB"), QStringLiteral("Network"), QStringLiteral("MQTT")};
    DeviceDirectory* d = &directory_;
    // Row insertion is bracketed by the directory's own signals, so views see it happen as one
    // step.
    connect(d, &DeviceDirectory::aboutToAppend, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(d, &DeviceDirectory::appended, this, [this] {
        // states_ runs parallel to the rows: new rows get empty states, and it is resized before
        // endInsertRows so views read matching sizes.
        states_.resize(static_cast<size_t>(count()));
        endInsertRows();
        findChosen();
    });
    connect(d, &DeviceDirectory::aboutToRemove, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(d, &DeviceDirectory::removed, this, [this](int row) {
        // The removed row's state goes with it, before endRemoveRows, so later states keep their
        // rows.
        states_.erase(states_.begin() + row);
        endRemoveRows();
        // Rows may have shifted, so the chosen row is found again from the chosen target.
        findChosen();
    });
    connect(d, &DeviceDirectory::entryChanged, this, &DeviceListModel::rowChanged);
    // The window's device keeps its mark wherever it went.
    connect(d, &DeviceDirectory::entryMoved, this, [this](int row, const ConnectionTarget& from) {
        // chosen_ is compared with the target the entry had before it moved and becomes the one it
        // has now.
        if (chosen_ && *chosen_ == from) chosen_ = entry(row).connectionTarget();
        findChosen();
        rowChanged(row);
    });
    connect(d, &DeviceDirectory::heardAgain, this, [this](const QList<int>& rows) {
        // One signal covers the Last heard cells from the lowest to the highest row heard, rows
        // between included.
        const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
        emit dataChanged(index(*low, LastHeard), index(*high, LastHeard), {Qt::DisplayRole});
    });
    connect(d, &DeviceDirectory::addedChanged, this, &DeviceListModel::addedChanged);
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
    const QString& state = states_[static_cast<size_t>(index.row())];
    if (role == Qt::ToolTipRole && index.column() == State && !state.isEmpty()) return state;
    // The chosen row is bold in every column; its Name tooltip and accessible description give
    // chosenWords_.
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
            // A way number outside ways_ gives an empty text.
            return ways_.value(way_number(e.way));
        case Mac:
            return e.mac;
        case Software:
            return e.software;
        case Hardware:
            return e.hardware;
        case LastHeard:
            // Zero means never heard, shown blank.
            return e.lastHeardMs == 0 ? QString()
                                      : QDateTime::fromMSecsSinceEpoch(e.lastHeardMs)
                                            .toString(QStringLiteral("HH:mm:ss"));
        case State:
            return state;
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
    // Of the cells, only the way column depends on these texts.
    if (count() > 0) emit dataChanged(index(0, WayColumn), index(count() - 1, WayColumn));
}

void DeviceListModel::rowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DeviceListModel::forget(const QList<int>& rows) {
    // Rows are turned into targets first, since removing one row shifts the rows after it; rows
    // out of range are skipped.
    std::vector<ConnectionTarget> targets;
    for (int row : rows)
        if (row >= 0 && row < count()) targets.push_back(entry(row).connectionTarget());
    directory_.forget(targets);
}

void DeviceListModel::setState(int row, const QString& state) {
    if (row < 0 || row >= count()) return;
    states_[static_cast<size_t>(row)] = state;
    const QModelIndex i = index(row, State);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void DeviceListModel::findChosen() {
    // -1 when nothing is chosen or the chosen target is not within the model's rows.
    chosenRow_ = chosen_ ? directory_.find(*chosen_) : -1;
    if (chosenRow_ >= count()) chosenRow_ = -1;
}

void DeviceListModel::setChosen(const ConnectionTarget* target, const QString& words) {
    const int old = chosenRow_;
    chosen_.reset();
    if (target) {
        ConnectionTarget t = *target;
        // Only network targets keep a port; other ways are matched with port 0.
        if (t.way != Way::Net) t.port = 0;
        // A device heard on the network is listed without a port.
        if (t.way == Way::Net && directory_.find(t) < 0) t.port = 0;
        chosen_ = t;
    }
    chosenWords_ = words;
    findChosen();
    // Both the old and the new row are repainted, so the mark moves.
    for (int row : {old, chosenRow_})
        if (row >= 0 && row < count()) rowChanged(row);
}

void DeviceListModel::setSoftware(int row, const QString& software) {
    // Only the software is given; the other details are passed empty.
    directory_.learnt(row, {}, {}, software, {});
}

void DeviceListModel::setDetails(int row, const QString& name, const QString& mac,
                                 const QString& software, const QString& hardware) {
    directory_.learnt(row, name, mac, software, hardware);
}

DeviceFilterModel::DeviceFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(DeviceListModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void DeviceFilterModel::setFilterText(const QString& text) {
    // Trimmed; an empty filter shows every row.
    filter_ = text.trimmed();
    invalidateFilter();
}

bool DeviceFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (filter_.isEmpty()) return true;
    // The source model is taken to be a DeviceListModel.
    const auto* m = static_cast<const DeviceListModel*>(sourceModel());
    const DeviceEntry& e = m->entry(sourceRow);
    return e.name.contains(filter_, Qt::CaseInsensitive) ||
           e.addressText().contains(filter_, Qt::CaseInsensitive) ||
           e.mac.contains(filter_, Qt::CaseInsensitive);
}

bool DeviceFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant l = left.data(sortRole());
    const QVariant r = right.data(sortRole());
    // Texts compare case-insensitively; the way numbers and milliseconds compare as integers.
    if (l.typeId() == QMetaType::QString)
        return QString::compare(l.toString(), r.toString(), Qt::CaseInsensitive) < 0;
    return l.toLongLong() < r.toLongLong();
}
