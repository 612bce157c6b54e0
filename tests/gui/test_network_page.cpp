// SPDX-License-Identifier: Apache-2.0
// The network settings page: filling both blocks, the scan, the two "Modify" buttons, the
// address checks and the warning for an address that cuts this computer off, and finding
// the device again at its new address.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <condition_variable>
#include <map>
#include <mutex>

#include "app/moved_device_note.h"
#include "app/network_page.h"
#include "app/tmain.h"
#include "common/sfunc.h"
#include "gui_support.h"
#include "links/local_networks.h"
#include "protocol/packet.h"
#include "sim_harness.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

using namespace std::chrono_literals;

namespace {

const char* const kNetworkInfo = R"({
  "eth0": {"dhcp": 0, "ip": "127.0.0.1", "mask": "255.0.0.0", "gateway": "192.168.1.1",
           "dns": "8.8.8.8"},
  "wlan": {"dhcp": "1", "ip": "192.168.2.30", "mask": "255.255.255.0",
           "gateway": "192.168.2.1", "dns": "8.8.4.4", "ssid": "Lab"}})";

const char* const kSystemInfo = R"({"name": "Desk", "software": "1", "runtime": "1s",
  "eth0": {"ip": "127.0.0.1", "mac": "02:0D:00:00:00:01"}, "wlan": {"ip": "", "mac": ""},
  "4g": {"ip": "", "mac": ""},
  "usb0": {"dev": "", "port": "", "info": ""}, "usb1": {"dev": "", "port": "", "info": ""},
  "usb2": {"dev": "", "port": "", "info": ""}, "usb3": {"dev": "", "port": "", "info": ""},
  "mqtt": {"dvsno": "D1"}})";

const char* const kThreeAccessPoints = R"({"ap": [
  {"ssid": "Office", "mac": "0A:1B:2C:3D:4E:01", "signal": -40},
  {"ssid": "Office", "mac": "0A:1B:2C:3D:4E:02", "signal": "-47"},
  {"ssid": "Lab", "mac": "0A:1B:2C:3D:4E:03", "signal": -54}]})";

// A print server on loopback that answers each command by its `cmd` (replies for one
// command are used in turn, the last one again and again) and keeps every command text.
class ScriptedPeer {
  public:
    explicit ScriptedPeer(std::map<std::string, std::vector<std::string>> replies)
        : replies_(std::move(replies)), peer_([this](TcpPeer::Conn& conn) { answer(conn); }) {}

    int port() const { return peer_.port(); }
    // Holds the replies to `cmd` back until release() (at most 5 s).
    void hold(const std::string& cmd) {
        std::lock_guard lock(mutex_);
        held_ = cmd;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        released_.notify_all();
    }
    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // Command texts whose `cmd` is `name`.
    std::vector<std::string> commands(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& c : commands())
            if (cmdOf(c) == name) out.push_back(c);
        return out;
    }

  private:
    static std::string cmdOf(const std::string& json) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(json))
            .object()
            .value(QStringLiteral("cmd"))
            .toString()
            .toStdString();
    }

    void answer(TcpPeer::Conn& conn) {
        const std::string head = conn.read(kHeadSize);
        if (head.size() != static_cast<size_t>(kHeadSize)) return;
        const std::string json = conn.read(read_head(head.data()).size);
        std::string reply;
        {
            std::unique_lock lock(mutex_);
            commands_.push_back(json);
            released_.wait_for(lock, std::chrono::seconds(5), [&] { return held_ != cmdOf(json); });
            auto& queue = replies_[cmdOf(json)];
            if (!queue.empty()) {
                reply = queue.front();
                if (queue.size() > 1) queue.erase(queue.begin());
            }
        }
        if (!reply.empty()) conn.send(framedReply(reply));
        conn.close();
    }

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::string held_;
    std::map<std::string, std::vector<std::string>> replies_;
    std::vector<std::string> commands_;
    TcpPeer peer_;
};

// Answers message boxes in turn with the given buttons (OK once they run out) and keeps
// their texts and icons.
class Boxes {
  public:
    explicit Boxes(QStringList buttons = {})
        : buttons_(std::move(buttons)), answerer_([this](QWidget* w) {
              auto* box = qobject_cast<QMessageBox*>(w);
              if (!box) {
                  w->close();
                  return;
              }
              texts_ << box->text();
              icons_ << box->icon();
              pressMessageBoxButton(
                  w, buttons_.isEmpty() ? QStringLiteral("OK") : buttons_.takeFirst());
          }) {}
    const QStringList& texts() const { return texts_; }
    const QList<QMessageBox::Icon>& icons() const { return icons_; }

  private:
    QStringList buttons_;
    QStringList texts_;
    QList<QMessageBox::Icon> icons_;
    ModalAnswerer answerer_;
};

QString msg(const char* key) {
    return Language_Msg(QStringLiteral("ENG"), QLatin1String(key));
}

class NetworkPageTest : public ::testing::Test {
  protected:
    // A window connected over the network to a peer with these replies, its network page
    // shown and filled.
    void open(std::map<std::string, std::vector<std::string>> replies) {
        if (!replies.count("get_network_info")) replies["get_network_info"] = {kNetworkInfo};
        if (!replies.count("get_system_info")) replies["get_system_info"] = {kSystemInfo};
        peer_ = std::make_unique<ScriptedPeer>(std::move(replies));
        discoveryPort_ = freeUdpPort();
        home_.writeConfig(QStringLiteral("[network]\nport=%1\ndiscovery_port=%2\n")
                              .arg(peer_->port())
                              .arg(discoveryPort_));
        window_ = std::make_unique<Tmain>();
        stopAutoConnect(*window_);
        connectOverNetwork(*window_);
        page_ = window_->findChild<NetworkPage*>();
        window_->pnl_networkClick();
        ASSERT_TRUE(settled("get_network_info", 1));
    }

    // Waits until the peer has had `count` commands named `name` and the window is idle.
    bool settled(const std::string& name, size_t count) {
        return waitFor(
            [&] { return peer_->commands(name).size() >= count && !window_->commands().busy(); });
    }

    template <typename T>
    T* find(const char* name) const {
        return window_->findChild<T*>(QLatin1String(name));
    }
    QString field(const char* name) const { return find<QLineEdit>(name)->text(); }
    void type(const char* name, const QString& text) { find<QLineEdit>(name)->setText(text); }
    void setEth0(const QString& ip, const QString& mask, const QString& gateway,
                 const QString& dns) {
        find<QComboBox>("cbb_eth0_dhcp")->setCurrentIndex(0);
        type("edt_eth0_ip", ip);
        type("edt_eth0_mask", mask);
        type("edt_eth0_gateway", gateway);
        type("edt_eth0_dns", dns);
    }
    // Clicks a "Modify" or "Scan AP" and waits until whatever it started has ended.
    void click(const char* button) {
        find<QPushButton>(button)->click();
        ASSERT_TRUE(waitFor([&] { return !window_->commands().busy(); }));
    }
    void announce(const std::string& json, const std::string& from) {
        ASSERT_TRUE(sendUdp(wire_packet(kAnnounceStart, json), discoveryPort_, from));
    }
    // Scans once more; the box opened by a scan is closed again.
    void scan() {
        const size_t before = peer_->commands("get_wlan_ap").size();
        click("btn5");
        ASSERT_TRUE(settled("get_wlan_ap", before + 1));
        find<QComboBox>("cbb_wlan_ap")->hidePopup();
    }
    QString note() const { return window_->movedDevice().text(); }

    TempHome home_;
    std::unique_ptr<ScriptedPeer> peer_;
    int discoveryPort_ = 0;
    std::unique_ptr<Tmain> window_;
    NetworkPage* page_ = nullptr;
};

}  // namespace

TEST_F(NetworkPageTest, ShowingThePageFillsBothBlocks) {
    open({});
    EXPECT_EQ(find<QComboBox>("cbb_eth0_dhcp")->currentText(), QStringLiteral("Fixed IP address"));
    EXPECT_EQ(field("edt_eth0_ip"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(field("edt_eth0_mask"), QStringLiteral("255.0.0.0"));
    EXPECT_EQ(field("edt_eth0_gateway"), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(field("edt_eth0_dns"), QStringLiteral("8.8.8.8"));
    EXPECT_EQ(find<QComboBox>("cbb_wlan_dhcp")->currentText(), QStringLiteral("DHCP dynamic IP"));
    EXPECT_EQ(field("edt_wlan_ip"), QStringLiteral("192.168.2.30"));
    EXPECT_EQ(field("edt_wlan_mask"), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(field("edt_wlan_gateway"), QStringLiteral("192.168.2.1"));
    EXPECT_EQ(field("edt_wlan_dns"), QStringLiteral("8.8.4.4"));
    // Not the fill's: the scan box, the password and the scan list.
    EXPECT_EQ(find<QComboBox>("cbb_wlan_ap")->currentText(),
              QStringLiteral("Press Scan AP button to Scan WIFI"));
    EXPECT_TRUE(field("edt_wlan_pwd").isEmpty());
    EXPECT_TRUE(page_->wlan_ap_list().empty());
}

// `dhcp` values: a position outside the box selects nothing; one that is no integer stops
// the fill there with one error box naming it.
TEST_F(NetworkPageTest, DhcpValues) {
    const struct {
        const char* dhcp;
        int position;
        bool error;
    } cases[] = {{"1", 1, false},   {"\"0\"", 0, false}, {"5", -1, false},
                 {"-1", -1, false}, {"1.5", -1, true},   {"\"on\"", -1, true}};
    std::vector<std::string> replies = {kNetworkInfo};  // for showing the page
    for (const auto& c : cases) {
        replies.push_back(std::string(R"({"eth0":{"dhcp":)") + c.dhcp +
                          R"(,"ip":"10.9.9.9","mask":"","gateway":"","dns":""},)"
                          R"("wlan":{"dhcp":1,"ip":"","mask":"","gateway":"","dns":""}})");
    }
    open({{"get_network_info", replies}});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        type("edt_eth0_ip", QStringLiteral("old"));
        Boxes boxes;
        page_->set_network_page_value();
        ASSERT_TRUE(settled("get_network_info", i + 2));
        ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == (c.error ? 1 : 0); }));
        if (c.error) {
            EXPECT_TRUE(boxes.texts()[0].contains(QStringLiteral("eth0.dhcp")))
                << boxes.texts()[0].toStdString();
            EXPECT_EQ(field("edt_eth0_ip"), QStringLiteral("old")) << "stopped at dhcp";
        } else {
            EXPECT_EQ(find<QComboBox>("cbb_eth0_dhcp")->currentIndex(), c.position) << c.dhcp;
            EXPECT_EQ(field("edt_eth0_ip"), QStringLiteral("10.9.9.9")) << c.dhcp;
        }
    }
}

// With DHCP the four fields go out as they stand, empty ones too, without any check.
TEST_F(NetworkPageTest, DhcpSendsTheFourFieldsUnchecked) {
    open({{"set_eth0_config", {R"({"result":"1"})"}}});
    find<QComboBox>("cbb_eth0_dhcp")->setCurrentIndex(1);
    for (const char* name : {"edt_eth0_ip", "edt_eth0_mask", "edt_eth0_gateway", "edt_eth0_dns"})
        type(name, QString());
    Boxes boxes;
    click("btn4");
    ASSERT_TRUE(settled("set_eth0_config", 1));
    EXPECT_EQ(
        peer_->commands("set_eth0_config"),
        std::vector<std::string>{
            R"({"cmd":"set_eth0_config","dhcp":"1","ip":"","mask":"","gateway":"","dns":""})"});
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(boxes.texts(), (QStringList{msg("msg009"), msg("msg023")}));
}

// A fixed address is checked field by field in the order ip, mask, gateway, dns; the first
// bad one is named and nothing is sent. Cancel in the confirmation sends nothing either.
TEST_F(NetworkPageTest, FixedAddressIsCheckedBeforeSending) {
    open({{"set_eth0_config", {R"({"result":"1"})"}}});
    const struct {
        const char *ip, *mask, *gateway, *dns, *key;
    } cases[] = {
        {"", "255.0.0.0", "127.0.0.254", "127.0.0.53", "msg001"},
        {"127.0.0.1", "", "127.0.0.254", "127.0.0.53", "msg002"},
        {"127.0.0.1", "255.0.0.0", "127.0.0", "127.0.0.53", "msg003"},
        {"127.0.0.1", "255.0.0.0", "127.0.0.254", "256.1.1.1", "msg004"},
        {"1.2.3.4.5", "", "", "", "msg001"},
    };
    for (const auto& c : cases) {
        setEth0(QLatin1String(c.ip), QLatin1String(c.mask), QLatin1String(c.gateway),
                QLatin1String(c.dns));
        Boxes boxes;
        click("btn4");
        EXPECT_EQ(boxes.texts(), (QStringList{msg("msg009"), msg(c.key)})) << c.key;
        EXPECT_EQ(boxes.icons().value(1), QMessageBox::Information);
    }
    {
        setEth0("127.0.0.1", "255.0.0.0", "127.0.0.254", "127.0.0.53");
        Boxes cancel({"Cancel"});
        click("btn4");
        EXPECT_EQ(cancel.texts(), QStringList{msg("msg009")});
    }
    EXPECT_TRUE(peer_->commands("set_eth0_config").empty());

    Boxes boxes;
    click("btn4");
    ASSERT_TRUE(settled("set_eth0_config", 1));
    EXPECT_EQ(peer_->commands("set_eth0_config").front(),
              R"({"cmd":"set_eth0_config","dhcp":"0","ip":"127.0.0.1","mask":"255.0.0.0",)"
              R"("gateway":"127.0.0.254","dns":"127.0.0.53"})");
}

// The scan fills the box in reply order, duplicates included, selects the first and opens
// the list; a scan that finds nothing says so in a plain box and keeps the last list.
TEST_F(NetworkPageTest, ScanThenEmptyScan) {
    open({{"get_wlan_ap", {kThreeAccessPoints, R"({"ap":[]})"}}});
    auto* box = find<QComboBox>("cbb_wlan_ap");
    Boxes boxes;
    click("btn5");
    ASSERT_TRUE(settled("get_wlan_ap", 1));
    const QStringList three = {"Office", "Office", "Lab"};
    auto items = [&] {
        QStringList list;
        for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
        return list;
    };
    EXPECT_EQ(items(), three);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(box->view()->isVisible()) << "the list is opened";
    box->hidePopup();
    ASSERT_EQ(page_->wlan_ap_list().size(), 3u);
    EXPECT_EQ(page_->wlan_ap_list()[1].mac, QStringLiteral("0A:1B:2C:3D:4E:02"));
    EXPECT_EQ(page_->wlan_ap_list()[0].signal, QStringLiteral("-40"));
    EXPECT_EQ(page_->wlan_ap_list()[1].signal, QStringLiteral("-47"));
    EXPECT_TRUE(boxes.texts().isEmpty());

    click("btn5");
    ASSERT_TRUE(settled("get_wlan_ap", 2));
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 1; }));
    EXPECT_EQ(boxes.texts()[0], msg("msg020"));
    EXPECT_EQ(boxes.icons()[0], QMessageBox::NoIcon);
    EXPECT_EQ(items(), three);
    EXPECT_EQ(page_->wlan_ap_list().size(), 3u);
}

// A scan reply that cannot be read is reported once and changes nothing.
TEST_F(NetworkPageTest, UnreadableScanIsReportedAndKeepsTheLastList) {
    open({{"get_wlan_ap",
           {kThreeAccessPoints, R"({"ap":[{"ssid":"New","mac":"","signal":1},{"ssid":"X"}]})",
            R"({"ap":"none"})"}}});
    scan();
    for (const char* member : {"ap.1.mac", "\"ap\""}) {
        Boxes boxes;
        click("btn5");
        ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 1; }));
        EXPECT_TRUE(boxes.texts()[0].contains(QLatin1String(member)))
            << boxes.texts()[0].toStdString();
        EXPECT_EQ(find<QComboBox>("cbb_wlan_ap")->itemText(2), QStringLiteral("Lab"));
        EXPECT_EQ(page_->wlan_ap_list().size(), 3u);
    }
}

TEST_F(NetworkPageTest, WlanModifyBeforeAnyScanSendsNothing) {
    open({{"set_wlan_config", {R"({"result":"1"})"}}});
    Boxes boxes;
    click("btn7");
    EXPECT_EQ(boxes.texts(), (QStringList{msg("msg011"), msg("msg012")}));
    EXPECT_EQ(boxes.icons().value(0), QMessageBox::Question);
    EXPECT_EQ(boxes.icons().value(1), QMessageBox::Information);
    EXPECT_TRUE(peer_->commands("set_wlan_config").empty());
}

// After a scan, a network name typed into the box goes out as typed, with the password;
// the password is hidden while typed unless "Show" is ticked.
TEST_F(NetworkPageTest, TypedNetworkNameAndPasswordAreSent) {
    open({{"get_wlan_ap", {kThreeAccessPoints}}, {"set_wlan_config", {R"({"result":"1"})"}}});
    scan();
    auto* password = find<QLineEdit>("edt_wlan_pwd");
    auto* show = find<QCheckBox>("chk_wlan_pwd_show");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    show->setChecked(true);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    show->setChecked(false);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    find<QComboBox>("cbb_wlan_ap")->setEditText(QStringLiteral("Guest Net"));
    password->setText(QStringLiteral("s3cr\"et"));
    Boxes boxes;
    click("btn7");
    ASSERT_TRUE(settled("set_wlan_config", 1));
    // The wlan block is on DHCP from the fill: its fields go out unchecked.
    EXPECT_EQ(peer_->commands("set_wlan_config").front(),
              R"({"cmd":"set_wlan_config","utf8":"0","ssid":"Guest Net","password":"s3cr\"et",)"
              R"("dhcp":"1","ip":"192.168.2.30","mask":"255.255.255.0",)"
              R"("gateway":"192.168.2.1","dns":"8.8.4.4"})");
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(boxes.texts(), (QStringList{msg("msg011"), msg("msg023")}));
}

// Enter in the access point box keeps a typed name as typed: the list holds the scan's
// names only.
TEST_F(NetworkPageTest, EnterInTheAccessPointBoxAddsNoEntry) {
    open({{"get_wlan_ap", {kThreeAccessPoints}}});
    auto* box = find<QComboBox>("cbb_wlan_ap");
    for (bool scanned : {false, true}) {
        if (scanned) scan();
        const int entries = box->count();
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, QStringLiteral("Guest Net"));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->count(), entries) << (scanned ? "after a scan" : "before a scan");
        EXPECT_EQ(box->findText(QStringLiteral("Guest Net")), -1);
        EXPECT_EQ(box->currentText(), QStringLiteral("Guest Net"));
    }
}

// A device that cannot answer the query says so with `result` 0: its reason is the one
// error box, and the page keeps what it showed.
TEST_F(NetworkPageTest, RefusedQueryShowsTheDevicesReason) {
    open({{"get_network_info",
           {kNetworkInfo, R"({"result":"0","error":"interfaces are being set up"})"}}});
    type("edt_eth0_ip", QStringLiteral("10.1.1.1"));
    Boxes boxes;
    window_->pnl_homeClick();
    ASSERT_TRUE(waitFor([&] { return !window_->commands().busy(); }));
    window_->pnl_networkClick();
    ASSERT_TRUE(settled("get_network_info", 2));
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 1; }));
    EXPECT_EQ(boxes.texts()[0],
              QStringLiteral("The print server refused get_network_info: interfaces are being "
                             "set up"));
    EXPECT_EQ(field("edt_eth0_ip"), QStringLiteral("10.1.1.1"));
}

// A new fixed eth0 address in none of this computer's networks, replacing the address the
// window talks to, is warned about once more; the operator may go on.
TEST_F(NetworkPageTest, AddressThatCutsThisComputerOffIsWarnedAbout) {
    if (shares_local_network("203.0.113.10", "255.255.255.0", local_ipv4_networks()))
        GTEST_SKIP() << "this computer is on 203.0.113.0/24";
    open({{"set_eth0_config", {R"({"result":"1"})"}}});
    setEth0("203.0.113.10", "255.255.255.0", "203.0.113.1", "203.0.113.1");
    {
        Boxes boxes({"OK", "Cancel"});
        click("btn4");
        ASSERT_EQ(boxes.texts().size(), 2);
        EXPECT_TRUE(boxes.texts()[1].contains(QStringLiteral("203.0.113.10")))
            << boxes.texts()[1].toStdString();
        EXPECT_TRUE(peer_->commands("set_eth0_config").empty());
    }
    {
        Boxes boxes;
        click("btn4");
        ASSERT_TRUE(settled("set_eth0_config", 1));
        ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 3; }));
        EXPECT_EQ(boxes.texts()[2], msg("msg023"));
    }
    // Another loopback address keeps this computer in reach: no extra warning.
    setEth0("127.0.0.9", "255.0.0.0", "127.0.0.254", "127.0.0.53");
    Boxes boxes;
    click("btn4");
    ASSERT_TRUE(settled("set_eth0_config", 2));
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(boxes.texts(), (QStringList{msg("msg009"), msg("msg023")}));
}

// After a change sent over the network the window listens for the device: announcements
// of another MAC, or its own from the old address, do not count; its MAC from a new address
// is offered in the status bar.
TEST_F(NetworkPageTest, DeviceIsFoundAgainByItsMac) {
    open({{"set_eth0_config", {R"({"result":"1"})"}}});
    window_->findChild<QPushButton*>(QStringLiteral("btn_Refresh"))->click();
    ASSERT_TRUE(settled("get_system_info", 1));  // its MAC
    announce(R"({"name":"Desk"})", "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return window_->devices().size() == 1; }));

    setEth0("127.0.0.61", "255.0.0.0", "127.0.0.254", "127.0.0.53");
    Boxes boxes;
    click("btn4");
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(note(), QStringLiteral("Looking for Desk..."));
    auto* connect = window_->movedDevice().button();
    EXPECT_TRUE(connect->isHidden());

    announce(R"({"name":"Desk","mac":"02:0D:00:00:00:01"})", "127.0.0.1");
    announce(R"({"name":"Desk","mac":"02:0D:00:00:00:02"})", "127.0.0.62");
    announce(R"({"name":"Desk","mac":"02-0d-00-00-00-01"})", "127.0.0.61");
    ASSERT_TRUE(waitFor([&] { return note().contains(QStringLiteral("127.0.0.61")); }))
        << note().toStdString();
    EXPECT_EQ(note(), QStringLiteral("Desk is at 127.0.0.61"));
    EXPECT_FALSE(connect->isHidden());
    EXPECT_EQ(window_->deviceText(), QStringLiteral("127.0.0.1")) << "only on the click";
}

// The device may announce itself from its new address before its reply arrives: that
// announcement counts, and the note shows once the change has gone through.
TEST_F(NetworkPageTest, AnnouncementBeforeTheReplyCounts) {
    open({{"set_eth0_config", {R"({"result":"1"})"}}});
    announce(R"({"name":"Desk"})", "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return window_->devices().size() == 1; }));
    setEth0("127.0.0.65", "255.0.0.0", "127.0.0.254", "127.0.0.53");
    peer_->hold("set_eth0_config");
    Boxes boxes;
    find<QPushButton>("btn4")->click();
    ASSERT_TRUE(waitFor([&] { return peer_->commands("set_eth0_config").size() == 1; }));
    announce(R"({"name":"Desk"})", "127.0.0.65");
    ASSERT_TRUE(waitFor([&] { return window_->devices().find("127.0.0.65") >= 0; }));
    EXPECT_TRUE(note().isEmpty()) << note().toStdString();
    peer_->release();
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(note(), QStringLiteral("Desk is at 127.0.0.65"));
}

// Not heard again within the wait: the status bar says what to check. A change the device
// refused starts no search.
TEST_F(NetworkPageTest, NotBackSaysWhatToCheckAndRefusedChangesAreNotFollowed) {
    open({{"set_eth0_config", {R"({"result":"0","error":"no"})", R"({"result":"1"})"}}});
    announce(R"({"name":"Desk"})", "127.0.0.1");
    ASSERT_TRUE(waitFor([&] { return window_->devices().size() == 1; }));
    window_->movedDevice().setWait(300ms);
    setEth0("127.0.0.63", "255.0.0.0", "127.0.0.254", "127.0.0.53");
    {
        Boxes boxes;
        click("btn4");
        ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
        EXPECT_FALSE(window_->movedDevice().watching()) << "refused";
        EXPECT_TRUE(note().isEmpty()) << note().toStdString();
    }
    Boxes boxes;
    click("btn4");
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !window_->movedDevice().watching(); }));
    EXPECT_EQ(note(), QStringLiteral("Desk did not come back"));
    // What to check is one click away.
    QToolButton* details = window_->movedDevice().button();
    ASSERT_FALSE(details->isHidden());
    EXPECT_EQ(details->text(), QStringLiteral("Details"));
    details->click();
    ASSERT_EQ(boxes.texts().size(), 3);
    EXPECT_TRUE(boxes.texts()[2].startsWith(QStringLiteral("Desk was not heard")))
        << boxes.texts()[2].toStdString();
    EXPECT_TRUE(boxes.texts()[2].contains(QStringLiteral("Check")))
        << boxes.texts()[2].toStdString();
}

// Against the simulator: eth0 moved to another loopback address, the device announces
// from there, the window offers it and one click connects there.
TEST(NetworkPageSim, DeviceMovedToANewAddressIsFoundAndReconnected) {
    const int discoveryPort = freeUdpPort();
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--announce-every", "0.2", "--announce-to",
                           QStringLiteral("127.0.0.1:%1").arg(discoveryPort)},
                          error))
        << error;
    TempHome home;
    home.writeConfig(QStringLiteral("[network]\nport=%1\ndiscovery_port=%2\n")
                         .arg(sim.port())
                         .arg(discoveryPort));
    Tmain w;
    stopAutoConnect(w);
    connectOverNetwork(w);
    auto idle = [&] { return !w.commands().busy(); };
    w.findChild<QPushButton*>(QStringLiteral("btn_Refresh"))->click();
    ASSERT_TRUE(waitFor(idle));
    ASSERT_TRUE(waitFor([&] { return w.devices().find("127.0.0.1") >= 0; }));
    w.pnl_networkClick();
    auto* ip = w.findChild<QLineEdit*>(QStringLiteral("edt_eth0_ip"));
    ASSERT_TRUE(waitFor([&] { return idle() && ip->text() == QStringLiteral("127.0.0.1"); }));

    ip->setText(QStringLiteral("127.0.0.71"));
    Boxes boxes;
    w.findChild<QPushButton*>(QStringLiteral("btn4"))->click();
    ASSERT_TRUE(waitFor([&] { return boxes.texts().size() == 2; }));
    EXPECT_EQ(boxes.texts()[1], msg("msg023"));
    MovedDeviceNote& moved = w.movedDevice();
    ASSERT_TRUE(waitFor([&] { return !moved.button()->isHidden(); })) << moved.text().toStdString();
    EXPECT_EQ(moved.text(), QStringLiteral("PS-SIM is at 127.0.0.71"));
    EXPECT_EQ(moved.button()->text(), QStringLiteral("Connect to 127.0.0.71"));

    for (const char* name : {"edt_eth0_ip", "edt_eth0_mask", "edt_eth0_gateway"})
        w.findChild<QLineEdit*>(QLatin1String(name))->clear();
    QTest::mouseClick(moved.button(), Qt::LeftButton);
    EXPECT_EQ(w.deviceText(), QStringLiteral("127.0.0.71"));
    EXPECT_EQ(w.panelText(Tmain::kPanelDevice), QStringLiteral("127.0.0.71"));
    EXPECT_TRUE(moved.text().isEmpty());
    // The page is filled again, from the device at its new address.
    ASSERT_TRUE(waitFor([&] { return idle() && ip->text() == QStringLiteral("127.0.0.71"); }));
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("edt_eth0_mask"))->text(),
              QStringLiteral("255.0.0.0"));
    EXPECT_TRUE(w.noticeText().isEmpty()) << w.noticeText().toStdString();
}
