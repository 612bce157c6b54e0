// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "fleet/target_list.h"
#include "protocol/connection_target.h"

// One device of the Devices page: heard on the network, added by the operator (an address
// or an MQTT device number), or the one on the USB cable.
struct DeviceEntry {
    Way way = Way::Net;
    QString address;  // IPv4 address or host name, or the device number over MQTT
    int port = 0;     // 0: the settings' port
    QString name;
    QString mac;
    QString software;
    QString hardware;
    QString state;
    qint64 lastHeardMs = 0;  // ms since the epoch; 0 never heard
    bool added = false;      // remembered across runs; "Remove" forgets it
    bool heard = false;      // announced itself on the network

    // "127.0.0.5", "127.0.0.5:5001", a device number, or empty for USB.
    QString addressText() const;
    FleetTarget fleetTarget() const;
    ConnectionTarget connectionTarget() const;
    // Way, address (or device number) and port from `target`.
    void setTarget(const ConnectionTarget& target);
};

// Every device known to the page, one row each. Announcements arrive by the thousand a
// second: they are collected and reach the views in one batch per tick, so a view redraws
// at most that often whatever the rate.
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

    // An announcement's name, from the discovery table (new device or new name): `address`
    // is dotted IPv4 text, `mac` the MAC it carried (normalised), if any. A device whose
    // MAC a row knows keeps that row when it announces from a new address.
    void heardName(const QString& address, const QString& name, const QString& mac = {});
    // Any announcement; `address` in network byte order. Cheap: only marks the row.
    void heardFrom(quint32 address);
    // Hands what was heard since the last tick to the views; runs on a timer by itself.
    void flush();

    // Adds `entry` as added by the operator; a row for the same device is marked added
    // instead. Returns the row.
    int add(DeviceEntry entry);
    // Forgets the added rows among `rows`; a row also heard on the network stays.
    void forget(QList<int> rows);
    // The network device heard at `from` now answers at `to` (the core's moved-device
    // search found it): one row at `to`, with what either row knew.
    void deviceMoved(const QString& from, const QString& to);
    // The USB row, present or not.
    void setUsbPresent(bool present, const QString& usbWord);

    const DeviceEntry& entry(int row) const { return rows_[static_cast<size_t>(row)]; }
    int count() const { return static_cast<int>(rows_.size()); }
    // The added devices, for saving.
    std::vector<DeviceEntry> addedEntries() const;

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
    int findKey(const QString& key) const;
    // The network row (without a port of its own) that knows `mac`, or -1.
    int findMac(const QString& mac) const;
    // The row's device now answers at `address`: it moves there with its details.
    void moveRow(int row, const QString& address);
    DeviceEntry& at(int row);
    static QString keyOf(Way way, const QString& address, int port);
    void rebuildIndex();
    void changed(int row, int column);

    std::vector<DeviceEntry> rows_;
    QHash<QString, int> byKey_;
    QHash<quint32, int> byAddress_;     // heard rows by sender address
    QHash<QString, int> byMac_;         // rows by MAC (checked against the row on use)
    std::vector<DeviceEntry> pending_;  // heard, not yet in the views
    std::vector<quint64> heardTick_;    // tick in which each row was last marked
    std::vector<int> heardNow_;         // rows marked in this tick
    quint64 tickNo_ = 1;
    QString chosenKey_;
    int chosenRow_ = -1;
    QString chosenWords_;
    QStringList headers_;
    QStringList ways_;
    QTimer tick_;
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
