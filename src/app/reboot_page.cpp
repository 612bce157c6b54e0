// SPDX-License-Identifier: Apache-2.0
#include "app/reboot_page.h"

#include "app/page_context.h"
#include "common/sfunc.h"
#include "ui/msgdlg.h"
#include "ui_reboot_page.h"

RebootPage::RebootPage(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), ui_(std::make_unique<Ui::RebootPage>()) {
    ui_->setupUi(this);
    connect(ui_->btn6, &QPushButton::clicked, this, &RebootPage::btn6Click);
}

RebootPage::~RebootPage() = default;

void RebootPage::btn6Click() {
    if (context_.isready() != 1) return;
    const QString language = context_.language();
    if (MSGDLG(2, QString(), Language_Msg(language, QStringLiteral("msg010")), this) != 1) return;
    const int way = context_.ctype();
    context_.runCommand(
        QStringLiteral("reboot"),
        [way](DeviceSession& session, std::string& ret) { return session.system_reboot(way, ret); },
        [this, language](const CommandOutcome& outcome) {
            // A link that failed has been reported by the window; otherwise the command
            // went out, whatever the device answered.
            if (outcome.failed()) return;
            MSGDLG(1, QString(), Language_Msg(language, QStringLiteral("msg023")), this);
        });
}
