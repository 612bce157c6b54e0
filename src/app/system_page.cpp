// SPDX-License-Identifier: Apache-2.0
#include "app/system_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <vector>

#include "app/page_context.h"
#include "app/sent_report.h"
#include "common/decimal_int.h"
#include "common/reply_reader.h"
#include "common/sfunc.h"
#include "dialogs/query_fill.h"
#include "dialogs/remote_par.h"
#include "ui/msgdlg.h"
#include "ui_system_page.h"

namespace {

// Position of the entry a drop-down box shows, -1 when it shows none: nothing selected,
// or a typed text that is no longer the selected entry's.
int selectedPosition(const QComboBox* box) {
    const int index = box->currentIndex();
    if (index < 0 || box->currentText() != box->itemText(index)) return -1;
    return index;
}

}  // namespace

SystemPage::SystemPage(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), ui_(std::make_unique<Ui::SystemPage>()) {
    ui_->setupUi(this);
    values_.attach(this, nullptr);
    connect(ui_->btn1, &QPushButton::clicked, this, &SystemPage::btn1Click);
    connect(ui_->btn10, &QPushButton::clicked, this, &SystemPage::btn10Click);
    connect(ui_->btn12, &QPushButton::clicked, this, &SystemPage::btn12Click);
    connect(ui_->btn13, &QPushButton::clicked, this, &SystemPage::btn13Click);
    connect(ui_->btn2, &QPushButton::clicked, this, &SystemPage::btn2Click);
    connect(ui_->btn3, &QPushButton::clicked, this, &SystemPage::btn3Click);
    connect(ui_->btn_remote, &QPushButton::clicked, this, &SystemPage::btn_remoteClick);
}

SystemPage::~SystemPage() = default;

void SystemPage::setRemoteVisible(bool visible) {
    ui_->btn_remote->setVisible(visible);
}

void SystemPage::set_system_page_value() {
    const int generation = values_.generation();
    runQueryFill(context_, this, QStringLiteral("get_system_info"), &DeviceSession::get_system_info,
                 [this, generation](const std::string& reply) {
                     if (generation == values_.generation()) fill(reply);
                 });
}

void SystemPage::fill(const std::string& reply) {
    const ReplyReader r(reply, context_.codePage());
    ui_->edt_name->setText(r.text({QStringLiteral("name")}));
    // A position outside the entries leaves the box with none selected.
    ui_->cbb_printmode->setCurrentIndex(r.integer({QStringLiteral("printmode")}));

    // Devices without an automatic restart or a receive time-out leave those rows off.
    bool hasReboot = true;
    try {
        ui_->cbb_reboot->setCurrentIndex(r.integer({QStringLiteral("reboot")}));
    } catch (const ReplyError&) {
        hasReboot = false;
    }
    ui_->cbb_reboot->setEnabled(hasReboot);
    ui_->btn12->setEnabled(hasReboot);

    bool hasRecvTimeout = true;
    try {
        r.integer({QStringLiteral("recvtimeout")});  // shown as sent, if a whole number
        ui_->edt_recv_timeout->setText(r.text({QStringLiteral("recvtimeout")}));
    } catch (const ReplyError&) {
        hasRecvTimeout = false;
    }
    ui_->edt_recv_timeout->setEnabled(hasRecvTimeout);
    ui_->btn13->setEnabled(hasRecvTimeout);

    ui_->edt_eth0_mac->setText(r.text({QStringLiteral("eth0"), QStringLiteral("mac")}));
    const std::pair<QString, QLineEdit*> ports[] = {{QStringLiteral("usb0"), ui_->edt_usb0_port},
                                                    {QStringLiteral("usb1"), ui_->edt_usb1_port},
                                                    {QStringLiteral("usb2"), ui_->edt_usb2_port},
                                                    {QStringLiteral("usb3"), ui_->edt_usb3_port}};
    for (const auto& [name, edit] : ports) edit->setText(r.text({name, QStringLiteral("port")}));
}

void SystemPage::modify(const QString& confirmKey, const QString& what,
                        const std::function<std::optional<Command>()>& convert) {
    if (context_.isready() != IsReady::DeviceChosen) return;
    const QString language = context_.language();
    if (MSGDLG(MsgKind::Question, QString(), Language_Msg(language, confirmKey), window()) !=
        kMsgOk)
        return;
    std::optional<Command> command = convert();
    if (!command) return;
    context_.runCommand(what, std::move(*command), [this, language](const CommandOutcome& outcome) {
        reportSent(outcome, context_.codePage(), language, window());
    });
}

void SystemPage::btn1Click() {
    modify(QStringLiteral("msg006"), QStringLiteral("set_system_name"), [this] {
        const Way way = context_.ctype();
        const std::string name = typedText(ui_->edt_name);
        return std::optional<Command>([way, name](DeviceSession& session, std::string& ret) {
            return session.set_system_name(way, ret, name);
        });
    });
}

void SystemPage::btn10Click() {
    modify(QStringLiteral("msg005"), QStringLiteral("set_printmode"), [this] {
        const Way way = context_.ctype();
        const int printmode = selectedPosition(ui_->cbb_printmode);
        return std::optional<Command>([way, printmode](DeviceSession& session, std::string& ret) {
            return session.set_printmode(way, ret, printmode);
        });
    });
}

void SystemPage::btn12Click() {
    modify(QStringLiteral("msg024"), QStringLiteral("set_reboot"), [this] {
        const Way way = context_.ctype();
        const int reboot = selectedPosition(ui_->cbb_reboot);
        return std::optional<Command>([way, reboot](DeviceSession& session, std::string& ret) {
            return session.set_autoreboot(way, ret, reboot);
        });
    });
}

void SystemPage::btn13Click() {
    modify(QStringLiteral("msg025"), QStringLiteral("set_recvtimeout"),
           [this]() -> std::optional<Command> {
               int32_t recvtimeout = 0;
               if (!typedInteger(ui_->edt_recv_timeout, ui_->lbl49, recvtimeout))
                   return std::nullopt;
               const Way way = context_.ctype();
               return [way, recvtimeout](DeviceSession& session, std::string& ret) {
                   return session.set_recvtimeout(way, ret, recvtimeout);
               };
           });
}

void SystemPage::btn2Click() {
    modify(QStringLiteral("msg007"), QStringLiteral("set_eth0_mac"), [this] {
        const Way way = context_.ctype();
        const std::string mac = typedText(ui_->edt_eth0_mac);
        return std::optional<Command>([way, mac](DeviceSession& session, std::string& ret) {
            return session.set_eth0_mac(way, ret, mac);
        });
    });
}

void SystemPage::btn3Click() {
    modify(QStringLiteral("msg008"), QStringLiteral("set_usb_port"),
           [this]() -> std::optional<Command> {
               // USB0 first: its row is hidden but its port goes out with the others.
               const std::pair<const QLineEdit*, const QLabel*> rows[] = {
                   {ui_->edt_usb0_port, ui_->lbl20},
                   {ui_->edt_usb1_port, ui_->lbl21},
                   {ui_->edt_usb2_port, ui_->lbl22},
                   {ui_->edt_usb3_port, ui_->lbl23}};
               std::vector<int32_t> port;
               for (const auto& [edit, label] : rows) {
                   int32_t value = 0;
                   if (!typedInteger(edit, label, value)) return std::nullopt;
                   port.push_back(value);
               }
               const Way way = context_.ctype();
               return [way, port](DeviceSession& session, std::string& ret) {
                   return session.set_usb_port(way, ret, port);
               };
           });
}

void SystemPage::btn_remoteClick() {
    Tremote_par dialog(context_, window());
    dialog.exec();
}

std::string SystemPage::typedText(const QLineEdit* edit) const {
    return context_.codePage().fromUnicode(edit->text());
}

bool SystemPage::typedInteger(const QLineEdit* edit, const QLabel* label, int32_t& value) {
    const QString text = edit->text();
    if (parseDecimalInt32(text, value)) return true;
    const QString language = context_.language();
    // The row's caption names the field in the language shown.
    const QString field = label->text();
    if (text.isEmpty()) {
        context_.reportError(Language_Value(QStringLiteral("main"), language,
                                            QStringLiteral("err_no_number"),
                                            QStringLiteral("There is no number in \"%1\". Read "
                                                           "the settings from the print server "
                                                           "first, or type a whole number."))
                                 .arg(field));
    } else {
        context_.reportError(
            Language_Value(QStringLiteral("main"), language, QStringLiteral("err_not_integer"),
                           QStringLiteral("The text \"%2\" in \"%1\" is not a whole number. "
                                          "Type digits only, from -2147483648 to 2147483647."))
                .arg(field, text));
    }
    return false;
}
