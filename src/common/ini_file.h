// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QString>

// INI files read and written with the rules of the Windows profile-file functions:
// section and key names match without regard to case, a missing file reads as empty,
// a write creates the file, section or key where missing and replaces an existing value,
// and one pair of double quotes around a whole value is dropped when it is read.
// Files are UTF-8. A write goes to a temporary file that then replaces the original, so
// a crash mid-write never loses the rest of the file.
namespace ini {

// Longest value handed back; longer values are cut, as the profile functions do.
constexpr int kMaxValueLength = 2047;

// Value of `key` in `section`, or `fallback` when the file, section or key is missing.
// `found` (optional) tells whether the key was present.
QString read(const QString& path, const QString& section, const QString& key,
             const QString& fallback = QString(), bool* found = nullptr);

// Same rules over text already in memory; used by read() and by tests.
QString readFromText(const QString& text, const QString& section, const QString& key,
                     const QString& fallback = QString(), bool* found = nullptr);

// Every section of `text` with its keys, names case-folded (QString::toCaseFolded), with
// the values read() would give: the first pair of a key counts, quotes dropped, cut to
// kMaxValueLength.
using Sections = QHash<QString, QHash<QString, QString>>;
Sections readSections(const QString& text);

// Text after setting `key` in `section` to `value` in `text`.
QString writeToText(const QString& text, const QString& section, const QString& key,
                    const QString& value);

// Writes `key`=`value` into `section`; false with `error` set when the file cannot be
// written (the original is left as it was).
bool write(const QString& path, const QString& section, const QString& key, const QString& value,
           QString* error = nullptr);

// Integer as the profile functions take it: decimal, or hexadecimal with a leading 0x.
// `ok` is false when the text is not such an integer.
long long parseInteger(const QString& text, bool* ok);

}  // namespace ini
