// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <memory>
#include <vector>

#include "app/tmain.h"
#include "common/sfunc.h"
#include "dialogs/conn_type.h"
#include "dialogs/remote_par.h"
#include "dialogs/wait_mqtt.h"
#include "dialogs/wait_net.h"
#include "dialogs/wait_usb.h"
#include "gui_support.h"
#include "ui/accessible_names.h"

namespace {

// What a screen reader says a control is called: its name, or for a combo box, whose name
// is its current text on Linux, the label it is labelled by.
QString spokenName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a) return QString();
    if (qobject_cast<QComboBox*>(w)) {
        const auto labels = a->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
    return a->text(QAccessible::Name).trimmed();
}

// Where `w` sits, for a failure message: class and name of it and its parents.
std::string place(const QWidget* w) {
    std::string text;
    for (; w; w = w->parentWidget()) {
        if (!text.empty()) text += " in ";
        text += std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
    }
    return text;
}

bool inStatusBar(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const QStatusBar*>(w)) return true;
    return false;
}

// Every control of the pages and the top bar of `form` a person works with has a name;
// returns how many there were. The status bar's note button is left out: it is shown only
// with its note, whose text it then carries.
int expectAllNamed(QWidget* form, const QString& where) {
    int controls = 0;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!isInputControl(w) || inStatusBar(w)) continue;
        ++controls;
        EXPECT_FALSE(spokenName(w).isEmpty())
            << where.toStdString() << ": " << place(w) << " has no accessible name";
    }
    return controls;
}

QString caption(QWidget* form, const char* label) {
    QString text = form->findChild<QLabel*>(QString::fromLatin1(label))->text().simplified();
    while (text.endsWith(u':') || text.endsWith(QChar(0xFF1A))) text.chop(1);
    return text.trimmed();
}

class AccessibleNames : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Every page of the window and every dialog, in both languages: each control has a name,
// an edit the caption of its row, in the window's language.
TEST_P(AccessibleNames, EveryControlOfEveryPageAndDialogHasAName) {
    const QString language = QString::fromLatin1(GetParam());
    TempHome home;
    home.writeConfig(QStringLiteral("[system]\nlanguage=%1\nremote=1\n").arg(language));
    Tmain w;
    stopAutoConnect(w);
    EXPECT_GT(expectAllNamed(&w, QStringLiteral("main ") + language), 30);

    // Edits named by the caption of their row; a button showing only a sign by its key.
    const std::pair<const char*, const char*> rows[] = {
        {"val_name", "lbl6"},       {"val_usb1", "lbl16"},    {"edt_name", "lbl2"},
        {"cbb_printmode", "lbl44"}, {"edt_eth0_ip", "lbl26"}, {"edt_wlan_pwd", "lbl37"},
        {"edt_filename", "lbl41"},
    };
    for (const auto& [control, label] : rows) {
        auto* c = w.findChild<QWidget*>(QString::fromLatin1(control));
        ASSERT_TRUE(c) << control;
        EXPECT_EQ(spokenName(c), caption(&w, label)) << control;
    }
    EXPECT_EQ(
        spokenName(w.findChild<QPushButton*>(QStringLiteral("btn8"))),
        Language_Value(QStringLiteral("main"), language, QStringLiteral("acc_btn8"), QString()));

    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<Tconn_type>(w, &w));
    dialogs.push_back(std::make_unique<Twait_usb>(w, &w));
    dialogs.push_back(std::make_unique<Twait_net>(w, &w));
    dialogs.push_back(std::make_unique<Twait_mqtt>(w, &w));
    dialogs.push_back(std::make_unique<Tremote_par>(w, &w));
    for (const auto& dialog : dialogs)
        expectAllNamed(dialog.get(), dialog->objectName() + u' ' + language);
    auto* remote = dialogs.back().get();
    EXPECT_EQ(spokenName(remote->findChild<QWidget*>(QStringLiteral("mmo_sys_url"))),
              caption(remote, "lbl3"));
}

// A language switch renames the controls at once.
TEST(AccessibleNamesSwitch, NamesFollowTheLanguageLabel) {
    TempHome home;
    home.writeConfig(QStringLiteral("[system]\nlanguage=ENG\n"));
    Tmain w;
    stopAutoConnect(w);
    auto* name = w.findChild<QLineEdit*>(QStringLiteral("val_name"));
    const QString english = spokenName(name);
    w.lbl42Click();
    const QString chinese = spokenName(name);
    EXPECT_EQ(chinese, caption(&w, "lbl6"));
    EXPECT_NE(chinese, english);
    w.lbl43Click();
    EXPECT_EQ(spokenName(name), english);
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibleNames, ::testing::Values("ENG", "CHS"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
