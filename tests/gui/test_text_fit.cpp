// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest/QTest>
#include <iostream>
#include <memory>

#include "app/note_label.h"
#include "app/tmain.h"
#include "common/sfunc.h"
#include "dialogs/conn_type.h"
#include "dialogs/wait_mqtt.h"
#include "dialogs/wait_net.h"
#include "dialogs/wait_usb.h"
#include "gui_support.h"
#include "support/tcp_peer.h"
#include "text_fit.h"

namespace {

// Pages whose forms are still being built elsewhere: what does not fit on them is listed
// in the test's output but does not fail it yet. Take a page out of this list to turn
// its check on.
const QStringList kPagesStillToFix = {};

// Fails the test for each misfit, except on the pages still to fix, which it lists.
void expectAllFit(const QList<Misfit>& misfits, const QString& where) {
    for (const Misfit& m : misfits) {
        if (kPagesStillToFix.contains(m.page)) {
            std::cout << "[ still to fix ] " << where.toStdString() << " "
                      << describe(m).toStdString() << "\n";
            continue;
        }
        ADD_FAILURE() << where.toStdString() << " " << describe(m).toStdString();
    }
}

QLabel* statusPanel(Tmain& w, int panel) {
    return w.findChild<QStatusBar*>(QStringLiteral("stat1"))
        ->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)
        .at(panel);
}

class TextFit : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Every form and dialog at its default size in both languages, with the remote-printing
// button shown: each label, button and box shows its whole text.
TEST_P(TextFit, EveryTextFitsItsControl) {
    const QString language = QString::fromLatin1(GetParam());
    QuietWindow quiet(language, QStringLiteral("remote=1\n"));
    Tmain& w = quiet.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.size(), QSize(933, 644));
    // The longest texts the program puts into the panels and the note.
    w.setDeviceText(QStringLiteral("255.255.255.255"));
    expectAllFit(misfitsIn(&w), QStringLiteral("main ") + language);
    // Every panel keeps its box, empty or not.
    for (int i = 0; i < Tmain::kPanelCount; ++i)
        EXPECT_TRUE(statusPanel(w, i)->isVisible()) << "panel " << i;

    QString why;
    for (const char* key : {"msg018", "msg019", "msg021"}) {
        const QString text = Language_Msg(language, QString::fromLatin1(key));
        EXPECT_TRUE(fitsLabel(statusPanel(w, Tmain::kPanelStatus), text, &w, &why))
            << key << " \"" << text.toStdString() << "\" " << why.toStdString();
    }
    // The note as it stands beside its warning sign, after a command that failed.
    connectOverNetwork(w);
    {
        ModalAnswerer closeBoxes([](QWidget* box) { box->close(); });
        w.findChild<QPushButton*>(QStringLiteral("btn_Refresh"))->click();
        ASSERT_TRUE(waitFor([&] { return !w.noticeText().isEmpty() && !w.commands().busy(); }));
    }
    const NoteLabel* note = w.statusBar().noteLabel();
    for (const char* key : {"err001", "err002", "err003", "err005", "err010", "err011"}) {
        const QString text =
            Language_Value(QStringLiteral("main"), language, QString::fromLatin1(key), QString());
        EXPECT_TRUE(fitsLabel(note, text, &w, &why))
            << key << " \"" << text.toStdString() << "\" " << why.toStdString();
    }

    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<Tconn_type>(w, &w));
    dialogs.push_back(std::make_unique<Twait_usb>(w, &w));
    dialogs.push_back(std::make_unique<Twait_net>(w, &w));
    dialogs.push_back(std::make_unique<Twait_mqtt>(w, &w));
    for (const auto& dialog : dialogs) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        expectAllFit(misfitsIn(dialog.get()), dialog->objectName() + u' ' + language);
        dialog->close();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFit, ::testing::Values("ENG", "CHS"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
