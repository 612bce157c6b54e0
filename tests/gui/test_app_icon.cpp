// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>

#include "app/tmain.h"
#include "gui_support.h"

// The window shows the project's drawing data/icons/ondra.svg, as the menu entry does.
TEST(AppIcon, WindowIconIsTheProjectsDrawing) {
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("svg"))
        << "Qt's SVG image plugin (libqt6svg6) is missing";
    TempHome home;
    home.writeConfig(QString());
    Tmain w;
    stopAutoConnect(w);
    const QImage shown = w.windowIcon().pixmap(64).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage drawn(QStringLiteral(ONDRA_ICON_PATH));
    ASSERT_FALSE(drawn.isNull());
    drawn = drawn.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(64, 64));
    // Rendered at 64 px and scaled from 256 px differ a little at the edges only.
    int far = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b)) >
                120)
                ++far;
        }
    EXPECT_LT(far, 64 * 64 / 20) << "pixels far from the drawing: " << far;
}
