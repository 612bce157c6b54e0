// SPDX-License-Identifier: Apache-2.0
// The window as a screen reader meets it: a page switch is said and puts the focus on the
// new page, the panel of the page shown is the selected tab, the Home page's values are
// on the keyboard, the Network page's two blocks are told apart, and every control of
// every page and of the Devices page's dialogs has a name, in both languages.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableView>
#include <QtTest/QTest>
#include <memory>

#include "app/click_label.h"
#include "app/device_list_model.h"
#include "app/devices_page.h"
#include "app/tmain.h"
#include "gui_support.h"
#include "sim/sim_harness.h"
#include "support/tcp_peer.h"

namespace {

const char* const kPanels[] = {"pnl_home",   "pnl_system", "pnl_network",
                               "pnl_update", "pnl_reboot", "pnl_devices"};

// A shown, active window (the keyboard goes to the active window only).
class ScreenReader : public ::testing::Test {
  protected:
    void openWindow(const QString& language = QStringLiteral("ENG"), int port = 0,
                    int discoveryPort = 0) {
        QString config = QStringLiteral("[system]\nlanguage=%1\n[network]\nport=%2\n")
                             .arg(language)
                             .arg(port ? port : unusedTcpPort());
        if (discoveryPort) config += QStringLiteral("discovery_port=%1\n").arg(discoveryPort);
        home_.writeConfig(config);
        w_ = std::make_unique<Tmain>();
        stopAutoConnect(*w_);
        w_->show();
        w_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
    }
    // Ctrl and the digit of page `i`, where the focus is.
    void pressCtrl(int i) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : w_.get(), static_cast<Qt::Key>(Qt::Key_1 + i),
                        Qt::ControlModifier);
    }
    ClickLabel* panel(int i) { return w_->findChild<ClickLabel*>(QLatin1String(kPanels[i])); }
    QStackedWidget* pages() { return w_->findChild<QStackedWidget*>(QStringLiteral("pgc")); }
    template <typename T = QWidget>
    T* child(const char* name) {
        return w_->findChild<T*>(QLatin1String(name));
    }

    TempHome home_;
    std::unique_ptr<Tmain> w_;
};

}  // namespace

// By Ctrl and a digit or by a click on its panel: the page shows, the focus goes to it
// (a control of the new page, never the Home panel), the page's name is among the
// ancestors a screen reader says with the focused control, and the panel of that page
// alone is the selected tab. (The offscreen platform has no accessibility bridge, so the
// events themselves are not seen here: Qt sends them only to an active one.)
TEST_F(ScreenReader, PageSwitchIsSaidAndFocusLandsOnTheNewPage) {
    openWindow();
    struct Switch {
        int page;
        bool byKey;
    };
    const Switch switches[] = {{2, true}, {5, false}, {1, true}, {3, false}, {4, true}, {0, false},
                               {5, true}, {2, false}, {0, true}, {4, false}, {3, true}, {1, false}};
    for (const Switch& s : switches) {
        SCOPED_TRACE(std::string(kPanels[s.page]) + (s.byKey ? " by key" : " by click"));
        if (s.byKey)
            pressCtrl(s.page);
        else
            QTest::mouseClick(panel(s.page), Qt::LeftButton);
        ASSERT_EQ(pages()->currentIndex(), s.page);

        QWidget* page = pages()->widget(s.page);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(page->isAncestorOf(focus)) << "focus on " << focus->metaObject()->className()
                                               << " " << focus->objectName().toStdString();

        EXPECT_TRUE(accessibleAncestry(focus).contains(panel(s.page)->text()))
            << accessibleAncestry(focus).join(u'|').toStdString();

        for (int i = 0; i < 6; ++i) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(panel(i));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->role(), QAccessible::PageTab) << kPanels[i];
            EXPECT_EQ(a->text(QAccessible::Name), panel(i)->text()) << kPanels[i];
            EXPECT_EQ(a->state().selected, i == s.page) << kPanels[i];
            EXPECT_EQ(a->state().checked, i == s.page) << kPanels[i];
        }
    }
}

// Each value the Home page shows is a Tab stop with a name and reads as read-only.
TEST_F(ScreenReader, HomeValuesAreReachedByTab) {
    openWindow();
    pressCtrl(1);
    pressCtrl(0);
    QWidget* page = pages()->widget(0);
    ASSERT_TRUE(page->isAncestorOf(QApplication::focusWidget()));
    QStringList stops;
    for (int i = 0; i < 100; ++i) {
        QWidget* at = QApplication::focusWidget();
        if (!page->isAncestorOf(at) || stops.contains(at->objectName())) break;
        stops << at->objectName();
        QTest::keyClick(at, Qt::Key_Tab);
    }
    int values = 0;
    for (QWidget* value :
         page->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^val_")))) {
        if (!value->isVisible()) continue;  // USB0's row is not shown
        ++values;
        const QString name = value->objectName();
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(stops.contains(name)) << stops.join(u' ').toStdString();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(value);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty());
        EXPECT_TRUE(a->state().focusable);
        EXPECT_TRUE(a->state().readOnly);
    }
    EXPECT_EQ(values, 10);
}

// The eth0 and Wi-Fi fields share their captions; each block is a named group, so the
// same caption is said with a different place, in either language.
TEST_F(ScreenReader, NetworkBlocksAreNamedGroups) {
    for (const char* language : {"ENG", "CHS"}) {
        SCOPED_TRACE(language);
        openWindow(QString::fromLatin1(language));
        pressCtrl(2);
        const std::pair<const char*, const char*> twins[] = {
            {"edt_eth0_ip", "edt_wlan_ip"},
            {"edt_eth0_mask", "edt_wlan_mask"},
            {"edt_eth0_gateway", "edt_wlan_gateway"},
            {"edt_eth0_dns", "edt_wlan_dns"},
            {"btn4", "btn7"},
            {"cbb_eth0_dhcp", "cbb_wlan_dhcp"},
        };
        const QString eth0 = child<QLabel>("pnl1")->text();
        const QString wlan = child<QLabel>("pnl3")->text();
        for (const auto& [a, b] : twins) {
            SCOPED_TRACE(a);
            QWidget* first = child(a);
            QWidget* second = child(b);
            const auto name = [](QWidget* w) {
                return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
            };
            if (!qobject_cast<QComboBox*>(first)) {
                EXPECT_EQ(name(first), name(second));
            }
            const QStringList firstPlace = accessibleAncestry(first);
            const QStringList secondPlace = accessibleAncestry(second);
            EXPECT_NE(firstPlace, secondPlace);
            ASSERT_FALSE(firstPlace.isEmpty());
            ASSERT_FALSE(secondPlace.isEmpty());
            EXPECT_EQ(firstPlace.first(), eth0);
            EXPECT_EQ(secondPlace.first(), wlan);
        }
        QAccessibleInterface* group =
            QAccessible::queryAccessibleInterface(child("edt_eth0_ip"))->parent();
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        w_.reset();
    }
}

// Walking the accessibility tree of each page and of the Devices page's Add, Set and
// Update dialogs, in both languages, finds no control without a name.
class ScreenReaderWalk : public ScreenReader, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreenReaderWalk, EveryControlOfEveryPageAndDeviceDialogHasAName) {
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--count", "1"}, error)) << error;
    openWindow(QString::fromLatin1(GetParam()), sim.port(), sim.announcePort());
    auto* devices = w_->findChild<DevicesPage*>();
    ASSERT_TRUE(waitFor([&] { return devices->model().count() >= 1; }, 10000));

    QStringList unnamed;
    for (int i = 0; i < 6; ++i) {
        pressCtrl(i);
        ASSERT_EQ(pages()->currentIndex(), i);
        for (const QString& control : unnamedControls(w_.get()))
            unnamed << QLatin1String(kPanels[i]) + QStringLiteral(": ") + control;
    }

    const QString firmware = home_.path() + QStringLiteral("fw.bin");
    QFile f(firmware);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, 'x'));
    f.close();
    devices->table()->selectAll();
    for (const char* button : {"btn_dev_add", "btn_dev_set", "btn_dev_update"}) {
        QStringList dialogs;
        ModalAnswerer answer([&](QWidget* w) {
            if (chooseFile(w, firmware)) return;
            dialogs << w->objectName();
            for (const QString& control : unnamedControls(w))
                unnamed << w->objectName() + QStringLiteral(": ") + control;
            static_cast<QDialog*>(w)->reject();
        });
        child<QPushButton>(button)->click();
        EXPECT_EQ(dialogs.size(), 1) << button;
    }
    EXPECT_EQ(unnamed.join(u'\n').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenReaderWalk, ::testing::Values("ENG", "CHS"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
