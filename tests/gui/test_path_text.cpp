// SPDX-License-Identifier: Apache-2.0
// A firmware path in a message box wraps after its separators only: no name is split.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>

#include "ui/path_text.h"

namespace {

// The lines `text` takes in `width` pixels as a word-wrapping label lays it out.
QStringList wrappedLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QString visible(QString text) {
    return text.remove(QChar(0x2060)).remove(QChar(0x200B));
}

TEST(PathText, BreaksOnlyAfterSeparators) {
    const QString paths[] = {
        QStringLiteral("/srv/firmware-images/print-server_kt5x/release-2024.11/"
                       "kt5x-firmware-v3.2.1-final.bin"),
        QStringLiteral("C:\\Firmware Files\\print-server\\kt5x-v3.2.1.bin"),
        QStringLiteral("/home/op/固件/打印服务器-升级包-2024.bin"),
    };
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("print-server_kt5x/"));
    for (const QString& path : paths) {
        const QString text = wrappablePath(path);
        EXPECT_EQ(visible(text), path);
        const QStringList lines = wrappedLines(text, font, width);
        EXPECT_GT(lines.size(), 1) << path.toStdString();
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QString line = visible(lines[i]).trimmed();
            EXPECT_TRUE(line.endsWith(u'/') || line.endsWith(u'\\'))
                << path.toStdString() << ": line " << i << " \"" << line.toStdString() << "\"";
        }
    }
}

// The confirmation of an update as the operator sees it; with ONDRA_PATH_SHOT set, its
// picture is saved there for a look.
TEST(PathText, ConfirmationShowsThePathWhole) {
    const QString path = QStringLiteral(
        "/srv/firmware-images/print-server_kt5x/release-2024.11/"
        "kt5x-firmware-v3.2.1-final-build-20241130.bin");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ondra"),
                    QStringLiteral("Update the firmware of %1 devices with %2?")
                        .arg(12)
                        .arg(wrappablePath(path)),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.show();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    const QStringList lines =
        wrappedLines(label->text(), label->font(), label->contentsRect().width());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString line = visible(lines[i]).trimmed();
        EXPECT_TRUE(!line.contains(u'/') || line.endsWith(u'/')) << line.toStdString();
    }
    if (const QByteArray shot = qgetenv("ONDRA_PATH_SHOT"); !shot.isEmpty())
        box.grab().save(QString::fromLocal8Bit(shot));
}

}  // namespace
