// SPDX-License-Identifier: Apache-2.0
#include "common/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cctype>
#include <charconv>

#include "common/parse.h"

namespace ini {
namespace {

// Section name of a "[name]" line, or a null string when the line is no section header.
QString sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(u'[')) {
        const int close = t.indexOf(u']');
        if (close > 0) return t.mid(1, close - 1).trimmed();
    }
    return QString();
}

// Splits "key=value"; false for lines that hold no pair (comments, blanks).
bool pairOf(const QString& line, QString& key, QString& value) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';')) return false;
    const int eq = t.indexOf(u'=');
    if (eq <= 0) return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return true;
}

// One pair of double quotes around the whole value is dropped, as the profile functions
// do: `name=" padded "` reads as " padded ", blanks kept.
QString unquoted(const QString& value) {
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringList linesOf(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

QString readFromText(const QString& text, const QString& section, const QString& key,
                     const QString& fallback, bool* found) {
    if (found) *found = false;
    bool inSection = false;
    for (const QString& line : linesOf(text)) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection) continue;
        QString k, v;
        if (pairOf(line, k, v) && sameName(k, key)) {
            if (found) *found = true;
            return unquoted(v).left(kMaxValueLength);
        }
    }
    return fallback;
}

Sections readSections(const QString& text) {
    Sections sections;
    QHash<QString, QString>* current = nullptr;
    for (const QString& line : linesOf(text)) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            current = &sections[name.toCaseFolded()];
            continue;
        }
        QString k, v;
        if (!current || !pairOf(line, k, v)) continue;
        const QString folded = k.toCaseFolded();
        if (!current->contains(folded)) current->insert(folded, unquoted(v).left(kMaxValueLength));
    }
    return sections;
}

QString read(const QString& path, const QString& section, const QString& key,
             const QString& fallback, bool* found) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (found) *found = false;
        return fallback;
    }
    return readFromText(QString::fromUtf8(f.readAll()), section, key, fallback, found);
}

QString writeToText(const QString& text, const QString& section, const QString& key,
                    const QString& value) {
    QStringList lines = linesOf(text);
    const QString pair = key + u'=' + value;
    int sectionStart = -1;   // index of the header line of the wanted section
    int lastInSection = -1;  // last non-blank line that belongs to it
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = sectionOf(lines[i]);
        if (!name.isNull()) {
            if (sectionStart >= 0) break;
            if (sameName(name, section)) {
                sectionStart = i;
                lastInSection = i;
            }
            continue;
        }
        if (sectionStart < 0) continue;
        if (!lines[i].trimmed().isEmpty()) lastInSection = i;
        QString k, v;
        if (pairOf(lines[i], k, v) && sameName(k, key)) {
            lines[i] = k + u'=' + value;  // keep the key's spelling as found
            return lines.join(u'\n') + u'\n';
        }
    }
    if (sectionStart >= 0) {
        lines.insert(lastInSection + 1, pair);
    } else {
        lines << (u'[' + section + u']') << pair;
    }
    return lines.join(u'\n') + u'\n';
}

bool write(const QString& path, const QString& section, const QString& key, const QString& value,
           QString* error) {
    QString text;
    {
        QFile f(path);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) {
                if (error) *error = QStringLiteral("%1: %2").arg(path, f.errorString());
                return false;
            }
            text = QString::fromUtf8(f.readAll());
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(writeToText(text, section, key, value).toUtf8()) < 0 || !out.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

long long parseInteger(const QString& text, bool* ok) {
    const std::string t = text.trimmed().toStdString();
    const bool neg = !t.empty() && t[0] == '-';
    const size_t digits = neg ? 3 : 2;
    int64_t v = 0;
    bool good = false;
    if (t.size() > digits && t[digits - 2] == '0' &&
        (t[digits - 1] == 'x' || t[digits - 1] == 'X')) {
        const char* end = t.data() + t.size();
        const auto [p, ec] = std::from_chars(t.data() + digits, end, v, 16);
        good =
            ec == std::errc() && p == end && std::isxdigit(static_cast<unsigned char>(t[digits]));
        if (neg) v = -v;
    } else {
        good = parse_int64(t, v);
    }
    if (ok) *ok = good;
    return good ? v : 0;
}

}  // namespace ini
