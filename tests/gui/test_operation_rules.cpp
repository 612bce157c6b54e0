// SPDX-License-Identifier: Apache-2.0
// The window's answers to the rules every front end shares (tests/data/operation_rules.json):
// a backup restored through the Devices page is held to the operation rows, its "Set..."
// offers only the values the rows take, and the Network page refuses the addresses the
// rows refuse with the same words; nothing refused reaches a device.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <mutex>

#include "app/device_list_model.h"
#include "app/devices_page.h"
#include "app/tmain.h"
#include "common/sfunc.h"
#include "fleet/command_catalogue.h"
#include "gui_support.h"
#include "support/tcp_peer.h"
#include "support/wire_bytes.h"

namespace {

QJsonObject rules() {
    QFile f(QStringLiteral(OPERATION_RULES_PATH));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << OPERATION_RULES_PATH;
    return QJsonDocument::fromJson(f.readAll()).object();
}

QJsonArray cases(const char* kind) {
    return rules().value(QLatin1String(kind)).toArray();
}

// A print server on loopback: its system information, its addressing for get_network_info,
// one access point for get_wlan_ap, {"result":"1"} to every other command; it keeps each
// command it was sent.
class Device {
  public:
    int port() const { return peer_.port(); }
    int connections() const { return peer_.connections(); }
    std::vector<QJsonObject> commands(const QString& cmd) const {
        std::lock_guard l(m_);
        std::vector<QJsonObject> out;
        for (const QJsonObject& c : commands_)
            if (c.value(QStringLiteral("cmd")).toString() == cmd) out.push_back(c);
        return out;
    }
    size_t sent() const {
        std::lock_guard l(m_);
        return commands_.size();
    }

  private:
    void answer(TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        if (head.size() < 8) return;
        const size_t size = static_cast<unsigned char>(head[2]) |
                            static_cast<size_t>(static_cast<unsigned char>(head[3])) << 8;
        const QJsonObject command =
            QJsonDocument::fromJson(QByteArray::fromStdString(c.read(size))).object();
        const QString cmd = command.value(QStringLiteral("cmd")).toString();
        {
            std::lock_guard l(m_);
            commands_.push_back(command);
        }
        std::string reply = R"({"result":"1"})";
        if (cmd == QStringLiteral("get_network_info"))
            reply = R"({"eth0":{"dhcp":"1","ip":"127.0.0.1","mask":"255.0.0.0",)"
                    R"("gateway":"127.0.0.1","dns":"127.0.0.53"},"wlan":{"dhcp":"1","ip":"",)"
                    R"("mask":"","gateway":"","dns":""}})";
        else if (cmd == QStringLiteral("get_system_info"))
            reply =
                R"({"name":"Desk","software":"1","runtime":"1s",)"
                R"("eth0":{"ip":"127.0.0.1","mac":"02:0D:00:00:00:01"},)"
                R"("wlan":{"ip":"","mac":""},"4g":{"ip":"","mac":""},)"
                R"("usb0":{"dev":"","port":"","info":""},"usb1":{"dev":"","port":"","info":""},)"
                R"("usb2":{"dev":"","port":"","info":""},"usb3":{"dev":"","port":"","info":""},)"
                R"("mqtt":{"dvsno":"D1"}})";
        else if (cmd == QStringLiteral("get_wlan_ap"))
            reply = R"({"ap":[{"ssid":"AP","mac":"0A:1B:2C:3D:4E:01","signal":"-40"}]})";
        c.send(wire_packet(0xAA55, reply));
    }

    mutable std::mutex m_;
    std::vector<QJsonObject> commands_;
    TcpPeer peer_{[this](TcpPeer::Conn& c) { answer(c); }};
};

// Presses OK in message boxes and keeps their texts; a dialog goes to `dialog` when given.
class Answers {
  public:
    explicit Answers(std::function<void(QDialog*)> dialog = {})
        : dialog_(std::move(dialog)), answerer_([this](QWidget* w) {
              if (auto* box = qobject_cast<QMessageBox*>(w)) {
                  texts << box->text();
                  pressMessageBoxButton(w, QStringLiteral("OK"));
              } else if (auto* d = qobject_cast<QDialog*>(w); d && dialog_) {
                  dialog_(d);
              }
          }) {}
    QStringList texts;

  private:
    std::function<void(QDialog*)> dialog_;
    ModalAnswerer answerer_;
};

QString english(const QString& key) {
    return Language_Msg(QStringLiteral("ENG"), key);
}

// The argument `field` of `row`.
const ArgDef& argOf(const CommandRow& row, const QString& field) {
    const int i = row.argIndex(field.toStdString());
    if (i >= 0) return row.args[static_cast<size_t>(i)];
    ADD_FAILURE() << "no argument " << field.toStdString() << " in " << row.name;
    return row.args.front();
}

class WindowRules : public ::testing::Test {
  protected:
    // A window whose network port is `port`, on the page of `open`; with `connected`, its
    // device chosen over the network first.
    void open(int port, void (Tmain::*page)(), bool connected = false) {
        home_.writeConfig(QStringLiteral("[network]\nport=%1\n").arg(port));
        window_ = std::make_unique<Tmain>();
        stopAutoConnect(*window_);
        devices_ = window_->findChild<DevicesPage*>();
        ASSERT_NE(devices_, nullptr);
        if (connected) connectOverNetwork(*window_);
        (window_.get()->*page)();
    }

    // Adds the device at 127.0.0.1:`port` to the Devices page's table and selects its row
    // alone.
    void selectDevice(int port) {
        const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
        ASSERT_TRUE(devices_->addDevice(Way::Net, address));
        QTableView* t = devices_->table();
        t->clearSelection();
        ASSERT_TRUE(waitFor([&] {
            for (int r = 0; r < devices_->view().rowCount(); ++r) {
                const QModelIndex i = devices_->view().index(r, DeviceListModel::Address);
                if (i.data().toString() != address) continue;
                t->selectionModel()->select(
                    i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                return true;
            }
            return false;
        }));
    }

    template <typename T>
    T* find(const char* name) const {
        return window_->findChild<T*>(QLatin1String(name));
    }

    TempHome home_;
    std::unique_ptr<Tmain> window_;
    DevicesPage* devices_ = nullptr;
};

}  // namespace

// Restore on the Devices page: a backup whose values the rows refuse is refused with the
// case's words, before anything is sent; one within them goes to its device.
TEST_F(WindowRules, DevicesPageRestoreHoldsABackupToTheSameRules) {
    open(unusedTcpPort(), &Tmain::pnl_devicesClick);
    const QString path = home_.path() + QStringLiteral("backup.json");
    for (const QJsonValue& v : cases("restores")) {
        const QJsonObject c = v.toObject();
        SCOPED_TRACE(c.value("case").toString().toStdString());
        Device d;
        const QJsonObject entry{{"target", "127.0.0.1"},
                                {"way", "net"},
                                {"port", d.port()},
                                {"system", c.value("system")}};
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{entry}}}).toJson());
        f.close();
        Answers answers;
        QSignalSpy done(devices_, &DevicesPage::runFinished);
        devices_->restore(path);
        if (c.contains("refused")) {
            EXPECT_FALSE(devices_->running());
            ASSERT_EQ(answers.texts.size(), 1);
            EXPECT_TRUE(answers.texts[0].contains(c.value("refused").toString()))
                << answers.texts[0].toStdString();
            EXPECT_EQ(d.connections(), 0) << "nothing may be sent";
        } else {
            ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, 20000));
            ASSERT_EQ(answers.texts.size(), 2);
            EXPECT_EQ(answers.texts[1], QStringLiteral("1 answered, 0 failed."));
            // Each setting of the entry went out once, as the backup holds it.
            const QJsonObject system = c.value("system").toObject();
            for (auto it = system.begin(); it != system.end(); ++it) {
                const QString cmd = it.key() == QStringLiteral("name")
                                        ? QStringLiteral("set_system_name")
                                        : QStringLiteral("set_") + it.key();
                const std::vector<QJsonObject> sent = d.commands(cmd);
                ASSERT_EQ(sent.size(), 1u) << cmd.toStdString();
                EXPECT_EQ(sent[0].value(it.key()).toVariant().toString(),
                          it.value().toVariant().toString())
                    << it.key().toStdString();
            }
        }
    }
}

// "Set..." on the Devices page offers exactly the values of the settings row, the same
// ranges the single setting rows hold: a value the rules refuse cannot be chosen, and one
// handed to the page anyway is refused with the case's words and goes to no device.
// A value within them goes out.
TEST_F(WindowRules, DevicesPageSetOffersTheRowsRanges) {
    open(unusedTcpPort(), &Tmain::pnl_devicesClick);
    const CommandRow& settings = command_row(CommandId::Settings);
    int ran = 0;
    for (const QJsonValue& v : cases("commands")) {
        const QJsonObject c = v.toObject();
        const CommandRow* row = find_command(c.value("command").toString().toStdString());
        ASSERT_NE(row, nullptr);
        if (row->id != CommandId::SetPrintmode && row->id != CommandId::SetReboot &&
            row->id != CommandId::SetRecvtimeout)
            continue;
        SCOPED_TRACE(c.value("case").toString().toStdString());
        ++ran;
        const QString field = QString::fromLatin1(row->args[0].field);
        const ArgDef& def = argOf(settings, field);
        EXPECT_EQ(def.min, row->args[0].min);
        EXPECT_EQ(def.max, row->args[0].max);
        const int value = c.value("args").toArray().at(0).toString().toInt();
        Device d;
        selectDevice(d.port());

        // The dialog: its control for the field offers the row's range and no more.
        bool chosen = false;
        Answers answers([&](QDialog* dialog) {
            if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbb_dev_") + field)) {
                EXPECT_EQ(box->count(), def.max - def.min + 1);
                EXPECT_EQ(box->itemData(0).toInt(), def.min);
                EXPECT_EQ(box->itemData(box->count() - 1).toInt(), def.max);
                const int index = box->findData(value);
                if (index >= 0) box->setCurrentIndex(index);
                chosen = index >= 0;
            } else if (auto* spin =
                           dialog->findChild<QSpinBox*>(QStringLiteral("spn_dev_") + field)) {
                EXPECT_EQ(spin->minimum(), def.min);
                EXPECT_EQ(spin->maximum(), def.max);
                spin->setValue(value);
                chosen = spin->value() == value;
            } else {
                ADD_FAILURE() << "no control for " << field.toStdString();
            }
            dialog->findChild<QCheckBox*>(QStringLiteral("chk_dev_") + field)->setChecked(true);
            if (chosen)
                dialog->accept();
            else
                dialog->reject();
        });
        QSignalSpy done(devices_, &DevicesPage::runFinished);
        find<QPushButton>("btn_dev_set")->click();
        if (c.contains("refused")) {
            EXPECT_FALSE(chosen);
            EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(u'|').toStdString();
            // Handed to the page all the same, the value is refused before any question.
            DeviceSettingsChange change;
            (field == QStringLiteral("printmode") ? change.printmode
             : field == QStringLiteral("reboot")  ? change.reboot
                                                  : change.recvtimeout) = value;
            devices_->setSettings(change);
            EXPECT_FALSE(devices_->running());
            EXPECT_EQ(answers.texts, QStringList{c.value("refused").toString()});
            EXPECT_EQ(d.connections(), 0) << "nothing may be sent";
        } else {
            EXPECT_TRUE(chosen);
            ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, 20000));
            ASSERT_EQ(answers.texts.size(), 2);
            EXPECT_EQ(answers.texts[1], QStringLiteral("1 answered, 0 failed."));
            ASSERT_EQ(d.sent(), 1u);
            const std::vector<QJsonObject> sent = d.commands(QStringLiteral("set_") + field);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].value(field).toVariant().toInt(), value);
        }
    }
    EXPECT_GE(ran, 4);
}

// The Network page's "Modify" buttons hold the addressing to the set-eth0 and set-wlan
// rows: a refused address is named by the case's message (msg001-msg004) and nothing is
// sent; DHCP sends the addresses as given; an addressing mode outside the row's range is
// not offered.
TEST_F(WindowRules, NetworkPageRefusesTheSameAddresses) {
    int ran = 0;
    for (const QJsonValue& v : cases("commands")) {
        const QJsonObject c = v.toObject();
        const CommandRow* row = find_command(c.value("command").toString().toStdString());
        ASSERT_NE(row, nullptr);
        const bool wlan = row->id == CommandId::SetWlan;
        if (row->id != CommandId::SetEth0 && !wlan) continue;
        SCOPED_TRACE(c.value("case").toString().toStdString());
        ++ran;
        Device d;
        open(d.port(), &Tmain::pnl_networkClick, true);
        ASSERT_TRUE(waitFor([&] {
            return !d.commands("get_network_info").empty() && !window_->commands().busy();
        }));
        const char* const prefix = wlan ? "wlan" : "eth0";
        const auto named = [&](const char* kind, const char* what) {
            return QStringLiteral("%1_%2_%3")
                .arg(QLatin1String(kind), QLatin1String(prefix), QLatin1String(what));
        };
        QStringList args;
        for (const QJsonValue& a : c.value("args").toArray()) args << a.toString();
        if (wlan) {
            // Modify needs a scan first; the case's network name and password are typed.
            find<QPushButton>("btn5")->click();
            ASSERT_TRUE(waitFor([&] {
                return !window_->commands().busy() && find<QComboBox>("cbb_wlan_ap")->count() == 1;
            }));
            find<QComboBox>("cbb_wlan_ap")->hidePopup();
            find<QComboBox>("cbb_wlan_ap")->setEditText(args.takeFirst());
            find<QLineEdit>("edt_wlan_pwd")->setText(args.takeFirst());
        }
        const ArgDef& dhcpArg = argOf(*row, QStringLiteral("dhcp"));
        auto* dhcp = window_->findChild<QComboBox*>(named("cbb", "dhcp"));
        ASSERT_NE(dhcp, nullptr);
        EXPECT_EQ(dhcp->count(), dhcpArg.max - dhcpArg.min + 1);
        const int mode = args.takeFirst().toInt();
        if (mode < dhcpArg.min || mode > dhcpArg.max) {
            EXPECT_EQ(c.value("field").toString(), QStringLiteral("dhcp"));
            EXPECT_TRUE(c.contains("refused"));
            continue;
        }
        dhcp->setCurrentIndex(mode - dhcpArg.min);
        int i = 0;
        for (const char* what : {"ip", "mask", "gateway", "dns"})
            window_->findChild<QLineEdit*>(named("edt", what))->setText(args.at(i++));
        Answers answers;
        find<QPushButton>(wlan ? "btn7" : "btn4")->click();
        const QString cmd =
            wlan ? QStringLiteral("set_wlan_config") : QStringLiteral("set_eth0_config");
        const QString question =
            english(wlan ? QStringLiteral("msg011") : QStringLiteral("msg009"));
        if (c.contains("refused")) {
            const QString words = english(c.value("text").toString());
            EXPECT_EQ(words, c.value("refused").toString());
            EXPECT_EQ(answers.texts, (QStringList{question, words}));
            EXPECT_TRUE(d.commands(cmd).empty()) << "nothing may be sent";
        } else {
            ASSERT_TRUE(
                waitFor([&] { return d.commands(cmd).size() == 1u && answers.texts.size() == 2; }));
            const QJsonObject sent = d.commands(cmd).front();
            EXPECT_EQ(sent.value("dhcp").toString(), QString::number(mode));
            for (const char* what : {"ip", "mask", "gateway", "dns"})
                EXPECT_EQ(sent.value(QLatin1String(what)).toString(),
                          window_->findChild<QLineEdit*>(named("edt", what))->text());
            EXPECT_EQ(answers.texts, (QStringList{question, english("msg023")}));
        }
        window_.reset();
    }
    EXPECT_GE(ran, 4);
}

// The restore question lists what would be sent, in the operations' words, with the
// secrets masked; cancelled, nothing goes out.
TEST_F(WindowRules, RestoreQuestionMasksSecrets) {
    open(unusedTcpPort(), &Tmain::pnl_devicesClick);
    Device d;
    const QJsonObject cloud{{"appid", "id-1"},
                            {"appkey", "key-that-stays-here"},
                            {"dvsno", "D1"},
                            {"server_url", "tcp://127.0.0.1:1883"}};
    const QJsonObject entry{
        {"target", "127.0.0.1"},
        {"way", "net"},
        {"port", d.port()},
        {"system", QJsonObject{{"name", "R4"}, {"mqtt", cloud}, {"veltra", cloud}}}};
    const QString path = home_.path() + QStringLiteral("secret.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{entry}}}).toJson());
    f.close();
    QStringList texts;
    {
        ModalAnswerer cancel([&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) texts << box->text();
            pressMessageBoxButton(w, QStringLiteral("Cancel"));
        });
        devices_->restore(path);
    }
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(
        texts[0].contains(QStringLiteral("Rename the device (R4), Set the remote printing "
                                         "parameters (id-1, ***, D1, tcp://127.0.0.1:1883, "
                                         "id-1, ***, D1, tcp://127.0.0.1:1883)")))
        << texts[0].toStdString();
    EXPECT_FALSE(texts[0].contains(QStringLiteral("key-that-stays-here")));
    EXPECT_FALSE(devices_->running());
    EXPECT_EQ(d.connections(), 0);
}

// A backup through the Devices page that no device answers leaves the file there as it was
// and says so.
TEST_F(WindowRules, BackupNobodyAnswersLeavesTheFileAsItWas) {
    open(unusedTcpPort(), &Tmain::pnl_devicesClick);
    const QString path = home_.path() + QStringLiteral("kept.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray before = R"({"devices":[{"target":"127.0.0.1","system":{"name":"Old"}}]})";
    f.write(before);
    f.close();
    const int port = unusedTcpPort();
    selectDevice(port);
    Answers answers;
    QSignalSpy done(devices_, &DevicesPage::runFinished);
    devices_->backup(path);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }, 20000));
    ASSERT_EQ(answers.texts.size(), 2);
    EXPECT_TRUE(answers.texts[1].startsWith(QStringLiteral("0 answered, 1 failed.")))
        << answers.texts[1].toStdString();
    EXPECT_TRUE(answers.texts[1].contains(
        QStringLiteral("No device was backed up; %1 was left as it was.").arg(path)))
        << answers.texts[1].toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(home_.path()).entryList({QStringLiteral("kept.json.tmp.*")}, QDir::Files),
              QStringList());
}
