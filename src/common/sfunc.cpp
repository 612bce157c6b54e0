// SPDX-License-Identifier: Apache-2.0
#include "common/sfunc.h"

#include <arpa/inet.h>
#include <sys/utsname.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "common/language_cache.h"

QString GetApplicationPath() {
    const QString home = qEnvironmentVariable("ONDRA_HOME");
    if (!home.isEmpty()) return home.endsWith(u'/') ? home : home + u'/';
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) dir = QDir::currentPath();
    return dir + u'/';
}

QString InstalledDataPath() {
    const QString programDir = QCoreApplication::applicationDirPath();
    if (programDir.isEmpty()) return QString();
    const QString data = QDir::cleanPath(programDir + QStringLiteral("/" ONDRA_DATA_FROM_BIN));
    if (!QFileInfo(data + QStringLiteral("/language")).isDir()) return QString();
    return data + u'/';
}

QString LanguagePath() {
    const QString besideProgram = GetApplicationPath() + QStringLiteral("language/");
    if (QFileInfo(besideProgram).isDir()) return besideProgram;
    const QString installed = InstalledDataPath();
    if (!installed.isEmpty()) return installed + QStringLiteral("language/");
    return QStringLiteral(ONDRA_DATA_DIR "/language/");
}

QString Language_Value(const QString& window, const QString& language, const QString& key,
                       const QString& fallback, bool* found) {
    return language_cache::value(LanguagePath() + window + QStringLiteral(".ini"), language, key,
                                 fallback, found);
}

QString Language_Msg(const QString& language, const QString& key) {
    return Language_Value(QStringLiteral("main"), language, key, QString());
}

QStringList SplitComboItems(const QString& value) {
    QStringList items;
    if (value.isEmpty()) return items;
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (true) {
        QString item;
        if (i < n && value[i] == u'"') {
            ++i;
            while (i < n) {
                if (value[i] == u'"') {
                    if (i + 1 < n && value[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += value[i++];
            }
            // Text after the closing mark up to the next '#' still belongs to the item.
            while (i < n && value[i] != u'#') item += value[i++];
        } else {
            while (i < n && value[i] != u'#') item += value[i++];
        }
        items << item;
        if (i >= n) break;
        ++i;  // skip '#'
        if (i == n) {
            items << QString();  // trailing '#'
            break;
        }
    }
    return items;
}

int GetSubStrCount(const QString& sSubStr, const QString& sParentStr) {
    if (sSubStr.isEmpty()) return 0;
    int count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = sParentStr.indexOf(sSubStr, from, Qt::CaseInsensitive);
        if (at < 0) return count;
        ++count;
        from = at + 1;
    }
}

namespace {

bool isAsciiHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

bool IsLegalIP(const QString& sIP) {
    if (GetSubStrCount(QStringLiteral("."), sIP) != 3) return false;
    // The sockets parser stops at white space and ignores what follows ("1.2.3.4 junk");
    // only digits, hex digits, 'x' and dots may make up an address here.
    for (const QChar c : sIP) {
        if (!(isAsciiHexDigit(c) || c == u'x' || c == u'X' || c == u'.')) return false;
    }
    const std::string text = sIP.toLatin1().toStdString();  // only ASCII is left
    return inet_addr(text.c_str()) != INADDR_NONE;
}

QString PlatformWord() {
    struct utsname u {};
    if (uname(&u) != 0) return QStringLiteral("LINUX");
    const QString machine = QString::fromLatin1(u.machine);
    const bool wide = machine.contains(QStringLiteral("64")) || sizeof(void*) == 8;
    return wide ? QStringLiteral("LINUX64") : QStringLiteral("LINUX32");
}
