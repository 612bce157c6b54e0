// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "fleet/device_directory.h"

// One device of the Devices page: heard on the network, added by the operator (an address
// or an MQTT device number), or the one on the USB cable, as the core's directory has it.
using DeviceEntry = DirectoryEntry;

// Every device of the core's directory, one row each, with the page's own word on each
// (the state of the last action). The directory hands on new devices heard and last-heard
// times once a tick, so a view redraws at most that often whatever the rate.
class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        Name,
        Address,
        WayColumn,
        Mac,
        Software,
        Hardware,
        LastHeard,
        State,
        ColumnCount
    };
    // What sorting compares: numbers for times, addresses padded so that 127.0.0.10 follows
    // 127.0.0.9.
    static constexpr int SortRole = Qt::UserRole;

    explicit DeviceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Column captions and the words for the three ways (USB, network, MQTT), in the
    // language shown.
    void setTexts(const QStringList& headers, const QStringList& ways);

    DeviceDirectory& directory() { return directory_; }
    // Lists the devices `discovery` hears (see DeviceDirectory::follow).
    void follow(const DiscoveryListener& discovery) { directory_.follow(discovery); }
    // An announcement's name (see DeviceDirectory::heard).
    void heardName(const QString& address, const QString& name, const QString& mac = {}) {
        directory_.heard(address, name, mac);
    }
    // Any announcement; `address` in network byte order. Cheap: only marks the row.
    void heardFrom(quint32 address) { directory_.heardFrom(address); }
    // Hands what was heard since the last tick to the views; runs on a timer by itself.
    void flush() { directory_.flush(); }

    // Adds `entry` as added by the operator; a row for the same device is marked added
    // instead. Returns the row.
    int add(const DeviceEntry& entry) {
        return directory_.add(entry.connectionTarget(), entry.name);
    }
    // Forgets the added rows among `rows`; a row also heard on the network stays.
    void forget(const QList<int>& rows);
    // The network device heard at `from` now answers at `to` (the core's moved-device
    // search found it): one row at `to`, with what either row knew.
    void deviceMoved(const QString& from, const QString& to) { directory_.moved(from, to); }
    // The USB row, present or not.
    void setUsbPresent(bool present, const QString& usbWord) {
        directory_.setUsbPresent(present, usbWord);
    }

    const DeviceEntry& entry(int row) const { return directory_.entry(row); }
    int count() const { return directory_.count(); }

    // What the last action said of the row's device.
    QString state(int row) const { return states_[static_cast<size_t>(row)]; }
    void setState(int row, const QString& state);
    // Marks the row of the window's device (bold, described as `words`); none when null.
    void setChosen(const ConnectionTarget* target, const QString& words);
    // The version a device runs after an update.
    void setSoftware(int row, const QString& software);
    // Fills the details read from a device.
    void setDetails(int row, const QString& name, const QString& mac, const QString& software,
                    const QString& hardware);

  signals:
    // The set of added devices changed (to be saved).
    void addedChanged();

  private:
    void findChosen();
    void rowChanged(int row);

    DeviceDirectory directory_;
    std::vector<QString> states_;  // by row
    std::optional<ConnectionTarget> chosen_;
    int chosenRow_ = -1;
    QString chosenWords_;
    QStringList headers_;
    QStringList ways_;
};

// The table as shown: a filter on name, address and MAC, and sorting by any column.
class DeviceFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit DeviceFilterModel(QObject* parent = nullptr);
    void setFilterText(const QString& text);

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    QString filter_;
};
