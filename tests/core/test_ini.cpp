// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/ini_file.h"
#include "common/language_cache.h"
#include "common/settings.h"

namespace {

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeAll(const QString& path, const QString& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

}  // namespace

TEST(Ini, ReadsWithProfileRules) {
    const QString text = QStringLiteral(
        "; comment\n[System]\nLanguage = CHS \nremote=1\n[other]\nlanguage=XX\n[CHS]\nempty=\n");
    bool found = false;
    EXPECT_EQ(ini::readFromText(text, "system", "LANGUAGE", "ENG", &found), "CHS");
    EXPECT_TRUE(found);
    EXPECT_EQ(ini::readFromText(text, "SYSTEM", "missing", "dflt", &found), "dflt");
    EXPECT_FALSE(found);
    EXPECT_EQ(ini::readFromText(text, "nosection", "language", "dflt"), "dflt");
    EXPECT_EQ(ini::readFromText(text, "chs", "empty", "dflt", &found), "") << "present but empty";
    EXPECT_TRUE(found);
    EXPECT_EQ(ini::readFromText("[a]\r\nk=v\r\n", "a", "k"), "v");
}

TEST(LanguageCache, ReadsAFileOnceAndAgainWhenItChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath("main.ini");
    writeAll(path, "[ENG]\nmsg001=Saved\nMsg002=\"Quoted\"\nmsg001=second\n[CHS]\nmsg001=Zh\n");
    const int before = language_cache::fileReads();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(language_cache::value(path, "ENG", "msg001"), "Saved");
        ASSERT_EQ(language_cache::value(path, "eng", "MSG002"), "Quoted");
        ASSERT_EQ(language_cache::value(path, "CHS", "msg001"), "Zh");
    }
    EXPECT_EQ(language_cache::fileReads() - before, 1);
    bool found = true;
    EXPECT_EQ(language_cache::value(path, "ENG", "missing", "dflt", &found), "dflt");
    EXPECT_FALSE(found);

    writeAll(path, "[ENG]\nmsg001=Saved again\n");
    EXPECT_EQ(language_cache::value(path, "ENG", "msg001"), "Saved again");
    EXPECT_EQ(language_cache::value(path, "CHS", "msg001", "gone"), "gone");
    EXPECT_EQ(language_cache::fileReads() - before, 2);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(language_cache::value(path, "ENG", "msg001", "no file"), "no file");
}

TEST(Ini, OnePairOfQuotesAroundAWholeValueIsDropped) {
    const struct {
        const char* line;
        const char* value;
    } cases[] = {
        {R"(k="quoted")", "quoted"},
        {R"(k = " padded " )", " padded "},
        {R"(k="")", ""},
        {R"(k=""twice"")", R"("twice")"},
        {R"(k="a" and "b")", R"(a" and "b)"},
        {R"(k="open)", R"("open)"},
        {R"(k=close")", R"(close")"},
        {R"(k=")", R"(")"},
        {R"(k=in "the" middle)", R"(in "the" middle)"},
    };
    for (const auto& c : cases) {
        const QString text = QStringLiteral("[s]\n") + QString::fromUtf8(c.line) + u'\n';
        EXPECT_EQ(ini::readFromText(text, "s", "k"), QString::fromUtf8(c.value)) << c.line;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeAll(path, "[mqtt]\nhost=\"broker.local\"\npassword=\" secret \"\nport=\"1883\"\n");
    const Settings s = Settings::load(path);
    EXPECT_EQ(s.mqttHost, "broker.local");
    EXPECT_EQ(s.mqttPassword, " secret ");
    EXPECT_EQ(s.mqttPort, 1883);
}

TEST(Ini, LongValuesAreCutAt2047) {
    const QString text = QStringLiteral("[s]\nk=") + QString(3000, u'x') + u'\n';
    EXPECT_EQ(ini::readFromText(text, "s", "k").size(), 2047);
}

TEST(Ini, MissingFileReadsAsEmptyAndWriteCreatesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/config.ini"));
    EXPECT_EQ(ini::read(path, "system", "language", "ENG"), "ENG");
    ASSERT_TRUE(ini::write(path, "system", "language", "CHS"));
    EXPECT_EQ(readAll(path), "[system]\nlanguage=CHS\n");
}

TEST(Ini, WriteReplacesTheValueAndKeepsEverythingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeAll(path, "; keep me\n[SYSTEM]\nLanguage=ENG\nremote=1\n\n[network]\nport=5000\n");
    ASSERT_TRUE(ini::write(path, "system", "language", "CHS"));
    EXPECT_EQ(readAll(path),
              "; keep me\n[SYSTEM]\nLanguage=CHS\nremote=1\n\n[network]\nport=5000\n");
    ASSERT_TRUE(ini::write(path, "network", "discovery_port", "5101"));
    EXPECT_EQ(ini::read(path, "network", "discovery_port"), "5101");
    EXPECT_EQ(ini::read(path, "network", "port"), "5000");
    ASSERT_TRUE(ini::write(path, "mqtt", "host", "broker"));
    EXPECT_TRUE(readAll(path).endsWith("[mqtt]\nhost=broker\n"));
}

TEST(Ini, FailedWriteLeavesTheFileAlone) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    writeAll(path, "[system]\nlanguage=ENG\n");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    EXPECT_FALSE(ini::write(path, "system", "language", "CHS", &error));
    EXPECT_TRUE(error.contains(path));
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(path), "[system]\nlanguage=ENG\n");
}

TEST(Settings, DefaultsAndRemoteRules) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const Settings none = Settings::load(path);
    EXPECT_EQ(none.language, "ENG");
    EXPECT_FALSE(none.remote);
    EXPECT_EQ(none.port, 5000);
    EXPECT_EQ(none.discoveryPort, 5001);
    EXPECT_EQ(none.readTimeoutMs, 5000);
    EXPECT_EQ(none.mqttPort, 61613);
    EXPECT_EQ(none.mqttPassword, "582917");
    EXPECT_EQ(none.codepage, "UTF-8");

    const struct {
        const char* value;
        bool remote;
    } cases[] = {{"1", true},  {"0", false}, {"0x10", true}, {"-0x1", true},  {"yes", false},
                 {"-1", true}, {"", false},  {"0x", false},  {"0x-1", false}, {"1.0", false}};
    for (const auto& c : cases) {
        writeAll(path, QStringLiteral("[system]\nremote=%1\n[network]\nport=abc\n").arg(c.value));
        const Settings s = Settings::load(path);
        EXPECT_EQ(s.remote, c.remote) << c.value;
        EXPECT_EQ(s.port, 5000) << "a value that is no number counts as absent";
    }
}
