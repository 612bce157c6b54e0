// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QtTest/QTest>
#include <array>

#include "app/status_bar.h"
#include "app/tmain.h"
#include "common/sfunc.h"
#include "gui_support.h"
#include "support/tcp_peer.h"

namespace {

QList<QLabel*> panelLabels(Tmain& w) {
    return w.findChild<QStatusBar*>(QStringLiteral("stat1"))
        ->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)
        .mid(0, Tmain::kPanelCount);
}

// Lets the status bar lay out the panels after their widths changed.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

class StatusBarPanels : public ::testing::TestWithParam<const char*> {};

}  // namespace

// The panels keep their order and places: whichever of them say something, panel i sits
// right of panel i-1, an empty panel keeps its designed width, a panel with text is at
// least that wide; none is hidden, so no text slides into another panel's box.
TEST_P(StatusBarPanels, EachPanelKeepsItsPlaceEmptyOrNot) {
    const QString language = QString::fromLatin1(GetParam());
    QuietWindow quiet(language);
    Tmain& w = quiet.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* bar = w.findChild<StatusBar*>();
    ASSERT_NE(bar, nullptr);
    const QList<QLabel*> labels = panelLabels(w);
    ASSERT_EQ(labels.size(), Tmain::kPanelCount);

    // The texts the program puts into the panels, in this language; the sixth stays empty.
    const std::array<QString, Tmain::kPanelCount> texts = {
        QStringLiteral("USB"),
        QStringLiteral("255.255.255.255"),
        Language_Msg(language, QStringLiteral("msg021")),
        QStringLiteral("ProductID:D1"),
        PlatformWord(),
        QString()};

    auto setPanels = [&](unsigned withText) {
        for (int i = 0; i < Tmain::kPanelCount; ++i)
            bar->setPanelText(i, (withText >> i) & 1 ? texts[i] : QString());
        settle();
    };
    // The places with every panel empty: where each panel belongs.
    setPanels(0);
    const int firstLeft = labels[0]->x();
    const int gap = labels[1]->x() - labels[0]->geometry().right() - 1;
    EXPECT_GE(gap, 0);

    // Every combination of panels 0-4 with and without text, then all empty again.
    for (unsigned withText = 0; withText <= 32; ++withText) {
        const unsigned mask = withText % 32;
        setPanels(mask);
        const std::string shown =
            "language " + language.toStdString() + ", panels with text " + std::to_string(mask);
        EXPECT_EQ(labels[0]->x(), firstLeft) << shown;
        for (int i = 0; i < Tmain::kPanelCount; ++i) {
            const QLabel* panel = labels[i];
            EXPECT_TRUE(panel->isVisible()) << shown << ", panel " << i;
            EXPECT_EQ(panel->text(), (mask >> i) & 1 ? texts[i] : QString())
                << shown << ", panel " << i;
            if (panel->text().isEmpty())
                EXPECT_EQ(panel->width(), StatusBar::kPanelWidths[i]) << shown << ", panel " << i;
            else
                EXPECT_GE(panel->width(), StatusBar::kPanelWidths[i]) << shown << ", panel " << i;
            if (i > 0) {
                EXPECT_EQ(panel->x(), labels[i - 1]->geometry().right() + 1 + gap)
                    << shown << ", panel " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, StatusBarPanels, ::testing::Values("ENG", "CHS"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
