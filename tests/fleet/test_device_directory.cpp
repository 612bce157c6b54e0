// SPDX-License-Identifier: Apache-2.0
// The device directory's merging rules: sequences of events (announcements, a hosts file,
// devices added and forgotten, the USB cable, details read, a device found at a new
// address) and the entries they leave; and the directory following a discovery listener
// that real announcements reach over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QStringList>

#include "fleet/device_directory.h"
#include "links/discovery_listener.h"
#include "support/tcp_peer.h"
#include "support/wait.h"
#include "support/wire_bytes.h"

namespace {

ConnectionTarget targetOf(const QString& text) {
    ConnectionTarget t;
    std::string why;
    EXPECT_TRUE(parse_target(text.toStdString(), kConnectTargets, t, why)) << why;
    return t;
}

std::vector<ConnectionTarget> targetsOf(const QStringList& texts) {
    std::vector<ConnectionTarget> out;
    for (const QString& t : texts) out.push_back(targetOf(t));
    return out;
}

// One entry as "TARGET|NAME|MAC|SOFTWARE|SOURCES", the sources as "heard+listed+added+usb".
QString describe(const DirectoryEntry& e) {
    QStringList sources;
    for (auto [source, word] : {std::pair{DeviceSource::Heard, "heard"},
                                {DeviceSource::Listed, "listed"},
                                {DeviceSource::Added, "added"},
                                {DeviceSource::Usb, "usb"}})
        if (e.has(source)) sources << QString::fromLatin1(word);
    return QStringList{QString::fromStdString(target_string(e.connectionTarget())), e.name, e.mac,
                       e.software, sources.join(u'+')}
        .join(u'|');
}

QStringList describe(const DeviceDirectory& d) {
    QStringList out;
    for (int i = 0; i < d.count(); ++i) out << describe(d.entry(i));
    return out;
}

// One event, its words apart by blanks:
//   heard ADDRESS NAME [MAC]       an announcement
//   tick                           the directory hands on what it gathered
//   listed TARGET...               the hosts file names these
//   add TARGET                     an operator adds a device
//   forget TARGET...               the mark "added" goes
//   added-are TARGET...            the store of added devices holds these
//   usb-in NAME | usb-out          the USB cable
//   learnt TARGET NAME MAC SOFTWARE  details read ("-" for nothing)
//   moved FROM TO                  the network device at FROM answers at TO
void apply(DeviceDirectory& d, const QString& event) {
    const QStringList w = event.split(u' ');
    const QString& what = w[0];
    const auto word = [&](int i) { return i < w.size() && w[i] != u'-' ? w[i] : QString(); };
    if (what == u"heard") {
        d.heard(w[1], w[2], word(3));
    } else if (what == u"tick") {
        d.flush();
    } else if (what == u"listed") {
        d.setListed(targetsOf(w.mid(1)));
    } else if (what == u"add") {
        d.add(targetOf(w[1]));
    } else if (what == u"forget") {
        d.forget(targetsOf(w.mid(1)));
    } else if (what == u"added-are") {
        d.setAdded(targetsOf(w.mid(1)));
    } else if (what == u"usb-in") {
        d.setUsbPresent(true, w[1]);
    } else if (what == u"usb-out") {
        d.setUsbPresent(false, {});
    } else if (what == u"learnt") {
        d.learnt(d.find(targetOf(w[1])), word(2), word(3), word(4), {});
    } else if (what == u"moved") {
        d.moved(w[1], w[2]);
    } else {
        ADD_FAILURE() << "no event " << what.toStdString();
    }
}

struct Case {
    const char* what;
    QStringList events;
    QStringList entries;
};

const QString kMacA = QStringLiteral("02:00:00:00:00:0A");
const QString kMacB = QStringLiteral("02:00:00:00:00:0B");

std::vector<Case> cases() {
    return {
        {"a device heard is handed on at the tick", {"heard 127.0.0.5 PS-5"}, {}},
        {"heard twice, one entry with the newer name",
         {"heard 127.0.0.5 PS-5", "tick", "heard 127.0.0.5 PS-FIVE"},
         {"127.0.0.5|PS-FIVE|||heard"}},
        {"an announced MAC is kept; a later announcement without one does not clear it",
         {"heard 127.0.0.5 PS-5 " + kMacA, "heard 127.0.0.5 PS-5", "tick"},
         {"127.0.0.5|PS-5|" + kMacA + "||heard"}},
        {"a MAC heard at a new address moves the entry there with what it knew",
         {"heard 127.0.0.5 PS-5 " + kMacA, "tick", "learnt 127.0.0.5 - - 1.2.3",
          "heard 127.0.0.9 PS-5 " + kMacA, "tick"},
         {"127.0.0.9|PS-5|" + kMacA + "|1.2.3|heard"}},
        {"and back again",
         {"heard 127.0.0.5 PS-5 " + kMacA, "tick", "heard 127.0.0.9 PS-5 " + kMacA,
          "heard 127.0.0.5 PS-5 " + kMacA, "tick"},
         {"127.0.0.5|PS-5|" + kMacA + "||heard"}},
        {"two MACs are two devices",
         {"heard 127.0.0.5 PS-5 " + kMacA, "heard 127.0.0.9 PS-9 " + kMacB, "tick"},
         {"127.0.0.5|PS-5|" + kMacA + "||heard", "127.0.0.9|PS-9|" + kMacB + "||heard"}},
        {"a device added by hand stays at its address when its MAC is heard elsewhere",
         {"heard 127.0.0.5 PS-5 " + kMacA, "add 127.0.0.5", "heard 127.0.0.9 PS-5 " + kMacA,
          "tick"},
         {"127.0.0.5|PS-5|" + kMacA + "||heard+added", "127.0.0.9|PS-5|" + kMacA + "||heard"}},
        {"a MAC read at a new address: the entry it left is merged into the one there",
         {"heard 127.0.0.5 PS-5", "tick", "learnt 127.0.0.5 - " + kMacA + " 1.2.3",
          "heard 127.0.0.9 PS-5", "tick", "learnt 127.0.0.9 - " + kMacA + " -"},
         {"127.0.0.9|PS-5|" + kMacA + "|1.2.3|heard"}},
        {"details read fill what they tell and leave the rest",
         {"heard 127.0.0.5 PS-5", "tick", "learnt 127.0.0.5 NEW " + kMacA + " 1.2.3",
          "learnt 127.0.0.5 - - 1.2.4"},
         {"127.0.0.5|NEW|" + kMacA + "|1.2.4|heard"}},
        {"the hosts file: a listed address heard is one entry; a port of its own is another",
         {"heard 127.0.0.5 PS-5", "tick", "listed 127.0.0.5 127.0.0.5:5001 mqtt:0A1B"},
         {"127.0.0.5|PS-5|||heard+listed", "127.0.0.5:5001||||listed", "mqtt:0A1B||||listed"}},
        {"a device listed, then heard, keeps its place",
         {"listed 127.0.0.6", "heard 127.0.0.6 PS-6", "tick"},
         {"127.0.0.6|PS-6|||heard+listed"}},
        {"a hosts file read again drops what it no longer names",
         {"listed 127.0.0.5 127.0.0.6", "listed 127.0.0.6"},
         {"127.0.0.6||||listed"}},
        {"added and forgotten: gone unless heard",
         {"heard 127.0.0.5 PS-5", "add 127.0.0.5", "add 127.0.0.7:5001", "add mqtt:0A1B",
          "forget 127.0.0.5 127.0.0.7:5001"},
         {"127.0.0.5|PS-5|||heard", "mqtt:0A1B||||added"}},
        {"forgetting what was not added changes nothing",
         {"heard 127.0.0.5 PS-5", "listed 127.0.0.6", "forget 127.0.0.5 127.0.0.6 127.0.0.7"},
         {"127.0.0.5|PS-5|||heard", "127.0.0.6||||listed"}},
        {"the store of added devices, as it changes",
         {"added-are 127.0.0.5 mqtt:0A1B", "heard 127.0.0.5 PS-5", "tick",
          "added-are mqtt:0A1B mqtt:0C"},
         {"127.0.0.5|PS-5|||heard", "mqtt:0A1B||||added", "mqtt:0C||||added"}},
        {"the USB device comes and goes",
         {"usb-in USB", "heard 127.0.0.5 PS-5", "tick", "usb-out", "usb-in USB", "usb-in USB"},
         {"127.0.0.5|PS-5|||heard", "usb|USB|||usb"}},
        {"a device moved: one entry at the new address, with what either knew",
         {"heard 127.0.0.5 PS-5", "tick", "learnt 127.0.0.5 - " + kMacA + " 1.2.3", "add 127.0.0.5",
          "heard 127.0.0.9 PS-9", "tick", "moved 127.0.0.5 127.0.0.9"},
         {"127.0.0.9|PS-9|" + kMacA + "|1.2.3|heard+added"}},
        {"a device moved where nothing was heard yet goes there",
         {"heard 127.0.0.5 PS-5", "tick", "moved 127.0.0.5 127.0.0.9", "moved 127.0.0.7 127.0.0.8"},
         {"127.0.0.9|PS-5|||heard"}},
    };
}

}  // namespace

TEST(DeviceDirectory, EventSequencesLeaveTheseEntries) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        DeviceDirectory d;
        for (const QString& event : c.events) apply(d, event);
        EXPECT_EQ(describe(d).join(u'\n').toStdString(), c.entries.join(u'\n').toStdString());
        // Every entry is found by its own target.
        for (int i = 0; i < d.count(); ++i) EXPECT_EQ(d.find(d.entry(i).connectionTarget()), i);
    }
}

// What a front end is told: new devices heard and last-heard times once a tick, however
// many announcements came; entries added and removed one by one, in order.
TEST(DeviceDirectory, TellsNewDevicesAndLastHeardOnceATick) {
    DeviceDirectory d;
    QSignalSpy appended(&d, &DeviceDirectory::appended);
    QSignalSpy heardAgain(&d, &DeviceDirectory::heardAgain);
    QSignalSpy changed(&d, &DeviceDirectory::entryChanged);
    QSignalSpy removed(&d, &DeviceDirectory::removed);
    QSignalSpy addedChanged(&d, &DeviceDirectory::addedChanged);
    QStringList addresses;
    for (int i = 1; i <= 200; ++i) {
        const QString address = QStringLiteral("127.0.1.%1").arg(i);
        d.heard(address, QStringLiteral("PS-%1").arg(i));
        addresses << address;
    }
    for (int round = 0; round < 5; ++round)
        for (const QString& a : addresses) {
            in_addr sender{};
            ASSERT_EQ(inet_pton(AF_INET, a.toLatin1().constData(), &sender), 1);
            d.heardFrom(sender.s_addr);
        }
    EXPECT_EQ(d.count(), 0);
    d.flush();
    ASSERT_EQ(appended.count(), 1);
    EXPECT_EQ(appended[0], (QVariantList{0, 199}));
    ASSERT_EQ(heardAgain.count(), 1);
    EXPECT_EQ(heardAgain[0][0].value<QList<int>>().size(), 200);
    EXPECT_GT(d.entry(199).lastHeardMs, 0);
    EXPECT_EQ(changed.count(), 0);
    // Nothing heard since: nothing to tell.
    d.flush();
    EXPECT_EQ(heardAgain.count(), 1);
    // A rename is told at once.
    d.heard(QStringLiteral("127.0.1.7"), QStringLiteral("RENAMED"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 6);
    // Added and forgotten: appended, then removed, and the store told each time.
    const int row = d.add(targetOf(QStringLiteral("mqtt:0A1B")));
    EXPECT_EQ(row, 200);
    EXPECT_EQ(appended.count(), 2);
    d.forget({targetOf(QStringLiteral("mqtt:0A1B"))});
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toInt(), 200);
    EXPECT_EQ(addedChanged.count(), 2);
    EXPECT_EQ(d.count(), 200);
}

// Following a discovery listener that real announcements reach on loopback: a device
// known by its MAC announcing from another address is one entry that goes along, and back.
TEST(DeviceDirectory, FollowsAListenerAndADeviceAcrossAddresses) {
    DiscoveryListener listener;
    ASSERT_TRUE(listener.start(freeUdpPort(), QStringLiteral("127.0.0.1")))
        << listener.errorString().toStdString();
    DeviceDirectory d;
    d.setTickInterval(50);
    d.follow(listener);
    QSignalSpy moved(&d, &DeviceDirectory::entryMoved);
    const auto announce = [&](const char* from, const std::string& json) {
        const std::string payload = wire_packet(0x55AA, json);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from, &src.sin_addr);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(static_cast<quint16>(listener.port()));
        inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        ASSERT_EQ(sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&dst),
                         sizeof dst),
                  static_cast<ssize_t>(payload.size()));
        close(fd);
    };
    const std::string mover = R"({"name":"MOVER","mac":"02-00-00-00-00-0a"})";
    const auto at = [&](const char* address) {
        const int i = d.find(targetOf(QString::fromLatin1(address)));
        return i >= 0 && i < d.count() && d.entry(i).lastHeardMs > 0;
    };
    announce("127.0.0.61", mover);
    announce("127.0.0.62", R"({"name":"STILL"})");
    ASSERT_TRUE(waitUntil([&] { return at("127.0.0.61") && at("127.0.0.62"); }));
    EXPECT_EQ(describe(d).join(u'\n').toStdString(),
              ("127.0.0.61|MOVER|" + kMacA + "||heard\n127.0.0.62|STILL|||heard").toStdString());

    announce("127.0.0.63", mover);
    ASSERT_TRUE(waitUntil([&] { return d.find(targetOf("127.0.0.63")) >= 0; }));
    EXPECT_EQ(d.count(), 2);
    EXPECT_EQ(d.find(targetOf("127.0.0.61")), -1);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][1].value<ConnectionTarget>().address, "127.0.0.61");

    // Its old address again: the same announcement as before, which the listener's table
    // takes without a word; the directory still hears where it is.
    announce("127.0.0.61", mover);
    ASSERT_TRUE(waitUntil([&] { return d.find(targetOf("127.0.0.61")) >= 0; }));
    EXPECT_EQ(d.find(targetOf("127.0.0.63")), -1);
    EXPECT_EQ(d.count(), 2);
}
