// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "common/sfunc.h"
#include "dialog_kinds.h"
#include "fake_context.h"

namespace {

const char* kLanguages[] = {"ENG", "CHS"};

// Every text of every dialog comes from its language file, under the file's exact key.
TEST(DialogLanguage, TextsComeFromTheLanguageFiles) {
    for (const char* language : kLanguages) {
        const QString lang = QString::fromLatin1(language);
        for (const DialogKind& kind : dialogKinds()) {
            SCOPED_TRACE((kind.window + u' ' + lang).toStdString());
            FakeContext ctx;
            ctx.lang = lang;
            const std::unique_ptr<QDialog> dlg = kind.make(ctx);
            EXPECT_EQ(dlg->objectName(), kind.window);
            bool found = false;
            EXPECT_EQ(dlg->windowTitle(), Language_Value(kind.window, lang, "TITLE", {}, &found));
            EXPECT_TRUE(found) << "TITLE";
            for (const QString& key : kind.keys) {
                const QString value = Language_Value(kind.window, lang, key, {}, &found);
                EXPECT_TRUE(found) << key.toStdString();
                // The network dialog's bottom line shows the PC's addresses instead.
                if (kind.window == "wait_net" && key == "lbl1") continue;
                // The network dialog's box lists devices only: the file's entry is its prompt.
                const QString shown = key.startsWith("cbb_") && kind.window != "wait_net"
                                          ? SplitComboItems(value).join(u'#')
                                          : value;
                EXPECT_EQ(controlText(*dlg, key), shown) << key.toStdString();
            }
        }
    }
}

struct Anchor {
    const char* window;
    const char* language;
    const char* key;
    const char* text;
};

// A few texts as the operator must see them, so that a wrong or swapped file shows.
TEST(DialogLanguage, KnownTextsInBothLanguages) {
    const Anchor anchors[] = {
        {"conn_type", "ENG", "TITLE", "Connection type"},
        {"conn_type", "ENG", "rb_usb", "Use USB cable to connect"},
        {"conn_type", "ENG", "btn1", "Apply"},
        {"conn_type", "CHS", "btn1", "应用"},
        {"wait_usb", "CHS", "TITLE", "等待USB连接"},
        {"wait_net", "ENG", "cbb_device_ip", "wait..."},
        {"wait_net", "CHS", "lbl2", "请选择打印服务器"},
        {"wait_mqtt", "ENG", "lbl1", "Input MQTT Client ID"},
    };
    for (const Anchor& a : anchors) {
        for (const DialogKind& kind : dialogKinds()) {
            if (kind.window != QLatin1String(a.window)) continue;
            FakeContext ctx;
            ctx.lang = QString::fromLatin1(a.language);
            const std::unique_ptr<QDialog> dlg = kind.make(ctx);
            const QString shown = QLatin1String(a.key) == QLatin1String("TITLE")
                                      ? dlg->windowTitle()
                                      : controlText(*dlg, QString::fromLatin1(a.key));
            EXPECT_EQ(shown, QString::fromUtf8(a.text))
                << a.window << " " << a.language << " " << a.key;
        }
    }
}

TEST(DialogLanguage, ClientAreaAsDesigned) {
    for (const DialogKind& kind : dialogKinds()) {
        FakeContext ctx;
        const std::unique_ptr<QDialog> dlg = kind.make(ctx);
        EXPECT_EQ(dlg->size(), kind.clientSize) << kind.window.toStdString();
        EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << kind.window.toStdString();
    }
}

// Texts of all dialogs as a child run of this program prints them.
QMap<QString, QString> childTexts(const QString& home, const QString& language) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ONDRA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--print-dialog-texts"), language});
    QMap<QString, QString> texts;
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        ADD_FAILURE() << "child run failed: " << child.readAllStandardError().toStdString();
        return texts;
    }
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QStringList parts = line.split(u'\t');
        if (parts.size() == 3) texts.insert(parts[0] + u'/' + parts[1], parts[2]);
    }
    return texts;
}

// Without a language file, or without the language's section, the title is the window
// name and every control shows its own name (a combo box one item, its name).
TEST(DialogLanguage, FallsBackToControlNames) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("language")));  // empty folder
    const QString sourceHome = qEnvironmentVariable("ONDRA_HOME");
    const struct {
        const char* name;
        QString home;
        QString language;
    } setups[] = {{"no language files", home.path(), QStringLiteral("ENG")},
                  {"no such section", sourceHome, QStringLiteral("XXX")}};
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        const QMap<QString, QString> texts = childTexts(setup.home, setup.language);
        for (const DialogKind& kind : dialogKinds()) {
            EXPECT_EQ(texts.value(kind.window + "/TITLE"), kind.window);
            for (const QString& key : kind.keys)
                EXPECT_EQ(texts.value(kind.window + u'/' + key), key) << key.toStdString();
        }
    }
}

}  // namespace
