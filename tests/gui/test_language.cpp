// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>
#include <QtTest/QTest>

#include "app/click_label.h"
#include "app/tmain.h"
#include "common/ini_file.h"
#include "common/settings.h"
#include "gui_support.h"
#include "ui/language_set.h"

namespace {

QString text(Tmain& w, const char* name) {
    QWidget* c = w.findChild<QWidget*>(QLatin1String(name));
    if (auto* label = qobject_cast<QLabel*>(c)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(c)) return button->text();
    return QStringLiteral("<no such control>");
}

QStringList items(Tmain& w, const char* name) {
    auto* combo = w.findChild<QComboBox*>(QLatin1String(name));
    QStringList list;
    for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
    return list;
}

int selected(Tmain& w, const char* name) {
    return w.findChild<QComboBox*>(QLatin1String(name))->currentIndex();
}

// Shown on its page (the page itself may be hidden behind another).
bool remoteButtonShown(Tmain& w) {
    return !w.findChild<QWidget*>(QStringLiteral("btn_remote"))->isHidden();
}

}  // namespace

// config.ini: "language" defaults to ENG; "remote" is true only for a non-zero integer.
TEST(Settings, RemoteSwitchShowsTheRemoteButton) {
    const struct {
        const char* system;  // contents of [system]; nullptr: no config.ini at all
        bool shown;
    } cases[] = {
        {nullptr, false},      {"", false},         {"remote=1", true},
        {"REMOTE=1", true},    {"remote=0", false}, {"remote=0x10", true},
        {"remote=yes", false}, {"remote=", false},  {"remote=-1", true},
    };
    for (const auto& c : cases) {
        TempHome home;
        if (c.system)
            home.writeConfig(QStringLiteral("[System]\n%1\n").arg(QLatin1String(c.system)));
        Tmain w;
        stopAutoConnect(w);
        EXPECT_EQ(remoteButtonShown(w), c.shown) << (c.system ? c.system : "no file");
        EXPECT_EQ(w.remote(), c.shown);
        EXPECT_EQ(w.language(), QStringLiteral("ENG"));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("printer server config tools"));
        EXPECT_FALSE(QFile::exists(home.configPath()) && !c.system)
            << "config.ini must not be written at start";
    }
}

TEST(Language, BothLanguagesComeFromTheLanguageFile) {
    TempHome home;
    home.writeConfig(QStringLiteral("[system]\nlanguage=CHS\n"));
    Tmain w;
    stopAutoConnect(w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("打印服务器配置工具"));
    EXPECT_EQ(text(w, "pnl_home"), QStringLiteral("首页"));
    EXPECT_EQ(items(w, "cbb_reboot").size(), 8);
    EXPECT_EQ(text(w, "lbl43"), QStringLiteral("ENG"));
    // The logo keeps its picture; the status bar keeps its panels.
    EXPECT_FALSE(w.findChild<QLabel*>(QStringLiteral("img_logo"))->pixmap().isNull());
    EXPECT_FALSE(w.panelText(Tmain::kPanelPlatform).isEmpty());
}

// Without a file or section every text falls back to the control's name.
TEST(Language, MissingFileOrSectionFallsBackToControlNames) {
    for (bool withFiles : {false, true}) {
        TempHome home(withFiles);
        home.writeConfig(QStringLiteral("[system]\nlanguage=%1\n")
                             .arg(withFiles ? QStringLiteral("XXX") : QStringLiteral("ENG")));
        Tmain w;
        stopAutoConnect(w);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("main"));
        for (const char* name : {"lbl5", "pnl_home", "btn_Refresh", "btn_connect", "lbl43", "btn6"})
            EXPECT_EQ(text(w, name), QLatin1String(name)) << name;
        for (const char* name : {"cbb_printmode", "cbb_reboot", "cbb_wlan_ap"}) {
            EXPECT_EQ(items(w, name), QStringList{QLatin1String(name)}) << name;
            EXPECT_EQ(selected(w, name), 0) << name;
        }
    }
}

TEST(Language, MissingKeyGivesTheNameAndEmptyValueGivesEmptyText) {
    TempHome home(false);
    home.writeConfig(QStringLiteral("[system]\nlanguage=ENG\n"));
    home.writeLanguageFile(QStringLiteral("main"), QStringLiteral("[eng]\n"
                                                                  "title=Custom title\n"
                                                                  "lbl5=\n"
                                                                  "BTN_REFRESH=Again\n"
                                                                  "cbb_reboot=\n"
                                                                  "cbb_printmode=\"a#b\"#c#\n"));
    Tmain w;
    stopAutoConnect(w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Custom title"));  // names match in any case
    EXPECT_EQ(text(w, "lbl5"), QString());
    EXPECT_EQ(text(w, "lbl6"), QStringLiteral("lbl6"));
    EXPECT_EQ(text(w, "btn_Refresh"), QStringLiteral("Again"));
    EXPECT_TRUE(items(w, "cbb_reboot").isEmpty());
    EXPECT_EQ(items(w, "cbb_printmode"), (QStringList{"a#b", "c", ""}));
    EXPECT_EQ(selected(w, "cbb_printmode"), 0);
}

TEST(Language, LabelTextFromTheFileIsNotMarkup) {
    TempHome home(false);
    home.writeConfig(QStringLiteral("[system]\nlanguage=ENG\n"));
    home.writeLanguageFile(QStringLiteral("main"), QStringLiteral("[eng]\nlbl5=<b>x</b>\n"));
    Tmain w;
    stopAutoConnect(w);
    auto* label = w.findChild<QLabel*>(QStringLiteral("lbl5"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// The "ENG" label saves the code in config.ini and applies it again: every combo box gets
// the file's items back, also a list a scan had filled.
TEST(LanguageSwitch, SavesTheCodeKeepsTheRestAndAppliesTheTexts) {
    TempHome home;
    home.writeConfig(
        QStringLiteral("; kept comment\n[system]\nlanguage=CHS\nremote=1\n"
                       "[network]\nport=5999\n[other]\nkey=value\n"));
    Tmain w;
    stopAutoConnect(w);
    auto* ap = w.findChild<QComboBox*>(QStringLiteral("cbb_wlan_ap"));
    ap->clear();
    ap->addItems({QStringLiteral("net-a"), QStringLiteral("net-b")});
    ap->setCurrentIndex(1);

    QTest::mouseClick(w.findChild<ClickLabel*>(QStringLiteral("lbl43")), Qt::LeftButton);
    EXPECT_EQ(w.language(), QStringLiteral("ENG"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("printer server config tools"));
    EXPECT_EQ(items(w, "cbb_wlan_ap"),
              QStringList{QStringLiteral("Press Scan AP button to Scan WIFI")});
    EXPECT_EQ(selected(w, "cbb_wlan_ap"), 0);
    const QString config = home.readConfig();
    EXPECT_EQ(ini::readFromText(config, QStringLiteral("system"), QStringLiteral("language")),
              QStringLiteral("ENG"));
    for (const char* kept : {"; kept comment", "remote=1", "port=5999", "[other]", "key=value"})
        EXPECT_TRUE(config.contains(QLatin1String(kept))) << kept << " lost:\n"
                                                          << config.toStdString();

    w.lbl42Click();  // the hidden "CHS" label
    EXPECT_EQ(w.windowTitle(), QStringLiteral("打印服务器配置工具"));
    EXPECT_EQ(Settings::load(home.configPath()).language, QStringLiteral("CHS"));
}

TEST(LanguageSwitch, CreatesConfigWhenMissing) {
    TempHome home;
    home.writeConfig(QString());
    Tmain w;
    stopAutoConnect(w);
    QFile::remove(home.configPath());
    w.lbl43Click();
    const QString config = home.readConfig();
    EXPECT_EQ(ini::readFromText(config, QStringLiteral("system"), QStringLiteral("language")),
              QStringLiteral("ENG"))
        << config.toStdString();
}

// A config.ini that cannot be written: one error box naming it, the window keeps its
// texts, and the new code is still the current one for windows opened later.
TEST(LanguageSwitch, FailedWriteIsReportedAndSkipsTheRest) {
    TempHome home;
    home.writeConfig(QString());
    Tmain w;
    stopAutoConnect(w);
    QFile::remove(home.configPath());
    ASSERT_TRUE(QDir().mkpath(home.configPath()));  // a folder where the file should be
    QStringList texts;
    ModalAnswerer answer([&](QWidget* box) {
        if (auto* b = qobject_cast<QMessageBox*>(box)) texts << b->text();
        box->close();
    });
    w.lbl42Click();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Unable to write to ")));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("config.ini"))) << texts[0].toStdString();
    EXPECT_EQ(w.language(), QStringLiteral("CHS"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("printer server config tools"));
}

// main.ini gives every localised control of the window (visible or not), the title and
// every message key a text in both languages.
TEST(Language, MainFileCoversEveryControlAndMessage) {
    TempHome home;
    home.writeConfig(QString());
    Tmain w;
    stopAutoConnect(w);
    QStringList keys = {QStringLiteral("TITLE")};
    for (int i = 1; i <= 25; ++i) keys << QStringLiteral("msg%1").arg(i, 3, 10, QLatin1Char('0'));
    for (QWidget* c : w.findChildren<QWidget*>()) {
        const QString name = c->objectName();
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
        const bool picture =
            qobject_cast<QLabel*>(c) && !qobject_cast<QLabel*>(c)->pixmap().isNull();
        if ((qobject_cast<QLabel*>(c) && !picture) || qobject_cast<QAbstractButton*>(c) ||
            qobject_cast<QComboBox*>(c))
            keys << name;
    }
    keys << QStringList{"ts1", "ts2", "ts3", "ts4", "ts5", "ts6"};
    const QString file = home.path() + QStringLiteral("language/main.ini");
    for (const QString& section : {QStringLiteral("ENG"), QStringLiteral("CHS")}) {
        for (const QString& key : keys) {
            bool found = false;
            ini::read(file, section, key, QString(), &found);
            EXPECT_TRUE(found) << section.toStdString() << " lacks " << key.toStdString();
        }
    }
}

// The remote printing parameters dialog has its own file: its title, tabs, labels,
// buttons, check box and its one message, in both languages.
TEST(Language, RemoteParametersFileCoversItsControlsAndMessage) {
    QStringList keys = {"TITLE", "ts1", "ts2", "btn1", "btn2", "chk_reboot", "msg002"};
    for (int i = 1; i <= 8; ++i) keys << QStringLiteral("lbl%1").arg(i);
    const QString file = QStringLiteral(ONDRA_LANGUAGE_SOURCE_DIR "/remote_par.ini");
    for (const QString& section : {QStringLiteral("ENG"), QStringLiteral("CHS")}) {
        for (const QString& key : keys) {
            bool found = false;
            const QString value = ini::read(file, section, key, QString(), &found);
            EXPECT_TRUE(found && !value.isEmpty())
                << section.toStdString() << " lacks " << key.toStdString();
        }
    }
}

// The English texts of every language file are spelt right: none of the misspellings the
// files once had, no doubled blank, and a plural where a number above one asks for it.
TEST(Language, EnglishTextsAreSpeltRight) {
    const QStringList wrong = {QStringLiteral("infomation"), QStringLiteral("waitting"),
                               QStringLiteral("  "), QStringLiteral("RunTime")};
    static const QRegularExpression singularAfterPlural(QStringLiteral(R"(\b([2-9]|\d\d+) day\b)"));
    const QDir folder(QStringLiteral(ONDRA_LANGUAGE_SOURCE_DIR));
    const QStringList files = folder.entryList({QStringLiteral("*.ini")}, QDir::Files);
    ASSERT_GE(files.size(), 6);
    for (const QString& file : files) {
        QFile f(folder.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bool english = false;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            if (line.startsWith(u'[')) english = line.trimmed() == QStringLiteral("[ENG]");
            if (!english || line.startsWith(u';') || !line.contains(u'=')) continue;
            const QString value = line.section(u'=', 1);
            for (const QString& w : wrong)
                EXPECT_FALSE(value.contains(w, Qt::CaseInsensitive))
                    << file.toStdString() << ": " << line.toStdString();
            EXPECT_FALSE(singularAfterPlural.match(value).hasMatch())
                << file.toStdString() << ": " << line.toStdString();
        }
    }
    EXPECT_EQ(ini::read(folder.filePath(QStringLiteral("main.ini")), QStringLiteral("ENG"),
                        QStringLiteral("lbl5"), QString()),
              QStringLiteral("System information"));
}
