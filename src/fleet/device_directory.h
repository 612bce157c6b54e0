// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <vector>

#include "fleet/target_list.h"

class DiscoveryListener;

// Where the directory knows a device from; an entry may have several.
enum class DeviceSource : unsigned {
    Heard = 1,   // it announced itself on the network
    Listed = 2,  // a hosts file names it
    Added = 4,   // an operator added it by hand
    Usb = 8,     // it is on the USB cable
};

// One device of the directory.
struct DirectoryEntry {
    Way way = Way::Net;
    QString address;  // IPv4 address or host name, or the device number over MQTT
    int port = 0;     // 0: the settings' port (a device heard never has one of its own)
    QString name;
    QString mac;  // as announced or read; the directory knows the device by it
    QString software;
    QString hardware;
    qint64 lastHeardMs = 0;   // ms since the epoch; 0 never heard
    qint64 lastAnswerMs = 0;  // when details were last read from it; 0 never
    unsigned sources = 0;     // DeviceSource bits

    bool has(DeviceSource source) const { return (sources & static_cast<unsigned>(source)) != 0; }
    bool heard() const { return has(DeviceSource::Heard); }
    bool added() const { return has(DeviceSource::Added); }
    bool listed() const { return has(DeviceSource::Listed); }
    // "127.0.0.5", "127.0.0.5:5001", a device number, or empty for USB.
    QString addressText() const;
    ConnectionTarget connectionTarget() const;
    FleetTarget fleetTarget() const { return connectionTarget(); }
    // Way, address (or device number) and port from `target`.
    void setTarget(const ConnectionTarget& target);
};

// Every device known from the network (announcements), a hosts file, the operator's
// additions and the USB cable, one entry each, merged by the same rules for every front end:
//
// - An announcement names a network device at its sender address (no port of its own); an
//   entry there already is marked heard and takes the announced name, and the MAC if it
//   knew none.
// - A device known by its MAC is one entry: when its MAC is heard (or read) at another
//   address, the entry goes there with what it knew. Only an entry that was merely heard
//   moves so; a device an operator named (listed, added) stays at the address given.
// - Listed, added and USB entries are matched by way, address and port; an entry goes
//   when its last source goes.
//
// Entries keep their index until one is removed (rare: a device forgotten, the USB cable
// pulled, two entries found to be one device). Announcements arrive by the thousand a
// second: a new device heard waits for the next tick, and the last-heard times are set
// once a tick, so that a front end hears of them in one batch however fast they come.
// Everything else is told at once.
class DeviceDirectory : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultTickMs = 1000;

    explicit DeviceDirectory(QObject* parent = nullptr);

    // How often new devices heard and last-heard times are handed on.
    void setTickInterval(int ms) { tick_.setInterval(ms); }
    // Takes the devices `listener`'s table holds now, and every announcement from now on.
    // `listener` must outlive the directory.
    void follow(const DiscoveryListener& listener);

    // Entries handed on so far (a device heard since the last tick is not among them).
    int count() const { return shown_; }
    const DirectoryEntry& entry(int i) const { return entries_[static_cast<size_t>(i)]; }
    // The entry of exactly this way, address (or device number) and port, or -1.
    int find(const ConnectionTarget& target) const;
    // An entry for the device a job names `target`, a network address without a port
    // standing for `defaultPort`; -1 if none.
    int findDevice(const ConnectionTarget& target, int defaultPort) const;

    // An announcement from `address` (dotted IPv4) named `name`, with `mac` if it told one.
    void heard(const QString& address, const QString& name, const QString& mac = {});
    // Any announcement; `address` in network byte order. Cheap: only marks the entry.
    void heardFrom(quint32 address);
    // Sets last-heard times and hands on the devices heard since the last tick; runs on a
    // timer by itself.
    void flush();

    // The devices of a hosts file (those of an earlier list no longer in it lose the mark).
    void setListed(const std::vector<FleetTarget>& listed);
    // Marks `target` added by an operator, with an entry of its own if it had none (named
    // `name`, if given); returns its index.
    int add(const ConnectionTarget& target, const QString& name = {});
    // Takes the mark "added" from these devices; how many had it.
    int forget(const std::vector<ConnectionTarget>& targets);
    // The added devices are exactly `added` (as a store holds them).
    void setAdded(const std::vector<FleetTarget>& added);
    std::vector<FleetTarget> addedTargets() const;
    // The device on the USB cable, named `name`, is present or not.
    void setUsbPresent(bool present, const QString& name);

    // What reading entry `i` told; empty fields tell nothing. A MAC another entry knows
    // means that device answers here now: the two are one entry, here.
    void learnt(int i, const QString& name, const QString& mac, const QString& software,
                const QString& hardware);
    // The network device heard at `from` now answers at `to`: one entry, at `to`, with
    // what either knew.
    void moved(const QString& from, const QString& to);

  signals:
    // Entries [first, last] are to be appended / were appended.
    void aboutToAppend(int first, int last);
    void appended(int first, int last);
    // Entry `i` is to be removed / was removed; the entries after it move up by one.
    void aboutToRemove(int i);
    void removed(int i);
    // Anything of entry `i` but its last-heard time changed.
    void entryChanged(int i);
    // Entry `i` was at `from` (its address or its way): it is the same device there now.
    void entryMoved(int i, const ConnectionTarget& from);
    // At a tick: the entries heard since the last one, their last-heard times now set.
    void heardAgain(const QList<int>& entries);
    // The set of added devices changed (for saving).
    void addedChanged();

  private:
    static QString keyOf(Way way, const QString& address, int port);
    static QString keyOf(const ConnectionTarget& target);
    DirectoryEntry& at(int i) { return entries_[static_cast<size_t>(i)]; }
    // The entry that knows `mac` (normalised) and may move with it, or -1.
    int movableWithMac(const QString& mac) const;
    // Entry `i`, merely heard, is at `address` now.
    void moveTo(int i, const QString& address);
    // Appends an entry shown at once; its index.
    int append(DirectoryEntry e);
    void removeAt(int i);
    void indexEntry(int i);
    void rebuildIndex();
    void changed(int i);
    // Gives `source` to the devices of `targets` and takes it from the others.
    void setSource(DeviceSource source, const std::vector<FleetTarget>& targets);

    std::vector<DirectoryEntry> entries_;  // the first shown_ handed on, the rest waiting
    int shown_ = 0;
    QHash<QString, int> byKey_;
    QHash<quint32, int> byAddress_;   // heard entries by sender address
    QHash<QString, int> byMac_;       // by normalised MAC, checked against the entry on use
    QSet<quint32> left_;              // addresses a device known by its MAC moved away from
    std::vector<quint64> heardTick_;  // tick in which each entry was last marked
    std::vector<int> heardNow_;       // entries marked in this tick
    quint64 tickNo_ = 1;
    const DiscoveryListener* listener_ = nullptr;
    QTimer tick_;
};
