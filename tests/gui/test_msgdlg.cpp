// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "gui_support.h"
#include "ui/msgdlg.h"

namespace {

// Shows MSGDLG and answers its box with `answer` once it is up; also records the box.
struct Shown {
    int result = 0;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

Shown showAndAnswer(int kind, const QString& title,
                    const std::function<void(QMessageBox*)>& answer) {
    Shown shown;
    ModalAnswerer answerer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        shown.title = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) shown.buttons << b->text().remove(u'&');
        if (box->defaultButton()) shown.defaultButton = box->defaultButton()->text().remove(u'&');
        answer(box);
    });
    shown.result = MSGDLG(kind, title, QStringLiteral("the message"));
    return shown;
}

void press(QMessageBox* box, const char* text) {
    pressMessageBoxButton(box, QLatin1String(text));
}

}  // namespace

TEST(Msgdlg, KindsButtonsIconsAndDefaults) {
    const struct {
        int kind;
        QMessageBox::Icon icon;
        QStringList buttons;
        const char* defaultButton;
    } kinds[] = {
        {0, QMessageBox::NoIcon, {"OK"}, "OK"},
        {1, QMessageBox::Information, {"OK"}, "OK"},
        {2, QMessageBox::Question, {"OK", "Cancel"}, "Cancel"},
        {3, QMessageBox::Warning, {"OK"}, "OK"},
        {4, QMessageBox::Critical, {"OK"}, "OK"},
        {5, QMessageBox::Critical, {"OK", "Cancel"}, "OK"},
    };
    for (const auto& k : kinds) {
        const Shown s = showAndAnswer(k.kind, QStringLiteral("Caption"),
                                      [](QMessageBox* b) { press(b, "OK"); });
        EXPECT_EQ(s.result, 1) << "kind " << k.kind;
        EXPECT_EQ(s.icon, k.icon) << "kind " << k.kind;
        QStringList sortedButtons = s.buttons, expected = k.buttons;
        sortedButtons.sort();
        expected.sort();
        EXPECT_EQ(sortedButtons, expected) << "kind " << k.kind;
        EXPECT_EQ(s.defaultButton, QLatin1String(k.defaultButton)) << "kind " << k.kind;
        EXPECT_EQ(s.title, QStringLiteral("Caption"));
        EXPECT_EQ(s.text, QStringLiteral("the message"));
    }
}

TEST(Msgdlg, CancelEnterAndClosingGiveTwoForOkCancelBoxes) {
    const struct {
        int kind;
        const char* how;
        std::function<void(QMessageBox*)> answer;
        int result;
    } cases[] = {
        {2, "Cancel button", [](QMessageBox* b) { press(b, "Cancel"); }, 2},
        {2, "Enter", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, 2},
        {2, "Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, 2},
        {2, "close", [](QMessageBox* b) { b->close(); }, 2},
        {5, "Enter", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, 1},
        {5, "close", [](QMessageBox* b) { b->close(); }, 2},
        {1, "close", [](QMessageBox* b) { b->close(); }, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(showAndAnswer(c.kind, QString(), c.answer).result, c.result)
            << "kind " << c.kind << " by " << c.how;
    }
}

TEST(Msgdlg, UnknownKindShowsNothing) {
    for (int kind : {-1, 6, 100}) {
        const Shown s = showAndAnswer(kind, QString(), [](QMessageBox* b) { press(b, "OK"); });
        EXPECT_EQ(s.result, -1) << kind;
        EXPECT_TRUE(s.title.isEmpty()) << "a box was shown for kind " << kind;
    }
}

TEST(Msgdlg, EmptyTitleIsTheApplicationTitle) {
    // "test_gui": the file name cut at its first dot, all but the first letter lower case.
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("test_gui"));
    const Shown s = showAndAnswer(0, QString(), [](QMessageBox* b) { press(b, "OK"); });
    EXPECT_EQ(s.title, QStringLiteral("test_gui"));
}

TEST(Msgdlg, TextFromADeviceShowsAsItStands) {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    ModalAnswerer answerer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        text = box->text();
        format = box->textFormat();
        pressMessageBoxButton(box, QStringLiteral("OK"));
    });
    MSGDLG(4, QString(), QStringLiteral("refused: <b>x</b><img src=\"y\">"));
    EXPECT_EQ(text, QStringLiteral("refused: <b>x</b><img src=\"y\">"));
    EXPECT_EQ(format, Qt::PlainText);
}
