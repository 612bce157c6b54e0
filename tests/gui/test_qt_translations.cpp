// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "app/tmain.h"
#include "gui_support.h"
#include "ui/msgdlg.h"

namespace {

// The texts of the buttons of the confirmation box the window shows before a change,
// read while it is open; the box is then cancelled.
QStringList confirmationButtons(Tmain& window) {
    QStringList texts;
    ModalAnswerer answer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) texts << b->text().remove(u'&');
        box->button(QMessageBox::Cancel)->click();
    });
    MSGDLG(MsgKind::Question, QString(), QStringLiteral("?"), &window);
    texts.sort();
    return texts;
}

}  // namespace

// Qt's own button texts follow the window's language, also after a switch.
TEST(QtTranslations, ConfirmationButtonsSpeakTheWindowsLanguage) {
    TempHome home;
    home.writeConfig(QStringLiteral("[system]\nlanguage=CHS\n"));
    Tmain w;
    stopAutoConnect(w);
    w.show();
    const QStringList chinese{QStringLiteral("取消"), QStringLiteral("确定")};
    const QStringList english{QStringLiteral("Cancel"), QStringLiteral("OK")};
    EXPECT_EQ(confirmationButtons(w), chinese);
    w.lbl43Click();
    EXPECT_EQ(confirmationButtons(w), english);
    w.lbl42Click();
    EXPECT_EQ(confirmationButtons(w), chinese);
    // Back to English for the tests that follow in this process.
    w.lbl43Click();
}
