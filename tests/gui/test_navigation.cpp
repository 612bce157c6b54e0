// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest/QTest>

#include "app/click_label.h"
#include "app/tmain.h"
#include "gui_support.h"
#include "support/tcp_peer.h"

namespace {

const char* const kPanels[] = {"pnl_home",   "pnl_system", "pnl_network",
                               "pnl_update", "pnl_reboot", "pnl_devices"};

// Every pixel of `w` lies inside each widget between it and `viewport`, that included:
// nothing cuts it off.
bool wholeIn(const QWidget* w, const QWidget* viewport) {
    QRect r = w->rect();
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (!p->rect().contains(r)) return false;
        if (p == viewport) return true;
        r.translate(p->pos());
    }
    return false;
}

int currentPage(Tmain& w) {
    return w.findChild<QStackedWidget*>(QStringLiteral("pgc"))->currentIndex();
}

// A shown, active window (the keyboard goes to the active window only).
class Navigation : public ::testing::Test {
  protected:
    void SetUp() override {
        home_.writeConfig(QStringLiteral("[network]\nport=%1\n").arg(unusedTcpPort()));
        w_ = std::make_unique<Tmain>();
        stopAutoConnect(*w_);
        w_->show();
        w_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
    }
    QWidget* child(const char* name) { return w_->findChild<QWidget*>(QLatin1String(name)); }

    TempHome home_;
    std::unique_ptr<Tmain> w_;
};

}  // namespace

TEST_F(Navigation, CtrlAndADigitShowEachPage) {
    for (int page : {1, 4, 5, 2, 3, 0}) {
        QTest::keyClick(w_.get(), static_cast<Qt::Key>(Qt::Key_1 + page), Qt::ControlModifier);
        EXPECT_EQ(currentPage(*w_), page);
    }
}

// Tab stops at every navigation panel and at the language label shown, and wherever it
// stops the control looks different from when it has no focus. Space or Enter on a
// panel shows its page.
TEST_F(Navigation, TabReachesThePanelsAndTheLanguageLabelAndShowsWhereItIs) {
    QWidget* first = child("pnl_home");
    first->setFocus();
    ASSERT_TRUE(waitFor([&] { return first->hasFocus(); }));
    QList<QWidget*> stops;
    for (int i = 0; i < 100; ++i) {
        QWidget* at = QApplication::focusWidget();
        if (stops.contains(at)) break;
        stops << at;
        QTest::keyClick(at, Qt::Key_Tab);
    }
    QStringList names;
    for (QWidget* w : stops) names << w->objectName();
    for (const char* name : kPanels) EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(names.contains(QStringLiteral("lbl42"))) << names.join(u' ').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("lbl43"))) << "hidden in English";

    for (QWidget* stop : stops) {
        stop->setFocus();
        ASSERT_TRUE(waitFor([&] { return stop->hasFocus(); })) << stop->objectName().toStdString();
        const QImage focused = stop->grab().toImage();
        // Away to another stop: the mark must go.
        (stop == stops.first() ? stops.last() : stops.first())->setFocus();
        ASSERT_TRUE(waitFor([&] { return !stop->hasFocus(); }));
        EXPECT_NE(focused, stop->grab().toImage())
            << stop->objectName().toStdString() << " shows no sign of the focus";
    }

    auto* network = static_cast<ClickLabel*>(child("pnl_network"));
    network->setFocus();
    QTest::keyClick(network, Qt::Key_Space);
    EXPECT_EQ(currentPage(*w_), 2);
    auto* home = static_cast<ClickLabel*>(child("pnl_home"));
    home->setFocus();
    QTest::keyClick(home, Qt::Key_Return);
    EXPECT_EQ(currentPage(*w_), 0);
}

// Smaller than its content, the window scrolls: every part can be brought into view.
// At the default size nothing scrolls.
TEST_F(Navigation, SmallWindowScrollsToEveryPart) {
    auto* area = w_->findChild<QScrollArea*>(QStringLiteral("scrl_main"));
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());

    w_->resize(700, 450);
    ASSERT_TRUE(waitFor([&] {
        return area->horizontalScrollBar()->isVisible() && area->verticalScrollBar()->isVisible();
    }));
    // The rightmost control of the top bar and the far corners of the page: each shows
    // whole at one end or the other of the scroll bars.
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    for (const char* name : {"lbl42", "lbl5", "btn_connect", "lbl18", "val_usb3"}) {
        QWidget* part = child(name);
        bool shown = false;
        for (int x : {across->minimum(), across->maximum()}) {
            for (int y : {down->minimum(), down->maximum()}) {
                across->setValue(x);
                down->setValue(y);
                shown = shown || wholeIn(part, area->viewport());
            }
        }
        EXPECT_TRUE(shown) << name << " cannot be brought into view";
    }
}

// The language label shown is the other language's, in either language.
TEST_F(Navigation, LanguageLabelOffersTheOtherLanguage) {
    auto* chs = static_cast<ClickLabel*>(child("lbl42"));
    auto* eng = static_cast<ClickLabel*>(child("lbl43"));
    EXPECT_FALSE(chs->isHidden());
    EXPECT_TRUE(eng->isHidden());
    QTest::mouseClick(chs, Qt::LeftButton);
    EXPECT_EQ(w_->language(), QStringLiteral("CHS"));
    EXPECT_TRUE(chs->isHidden());
    EXPECT_FALSE(eng->isHidden());
    QTest::mouseClick(eng, Qt::LeftButton);
    EXPECT_EQ(w_->language(), QStringLiteral("ENG"));
    EXPECT_FALSE(chs->isHidden());
    EXPECT_TRUE(eng->isHidden());
}
