// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringList>

// Shared free functions: paths, language look-up, text helpers. No widgets here;
// applying a language to a window and message boxes live with the window.

// Folder of the running program, ending with a '/'. The environment variable ONDRA_HOME,
// when set and not empty, names another folder to use instead (config.ini and language/
// are looked for there): for tests and for running several set-ups side by side.
QString GetApplicationPath();

// The installed data folder ("share/ondra/" of the tree the program was installed into),
// found from the program's own folder so that an installed tree works wherever it sits;
// empty when the program does not sit in one (a build folder). Ends with a '/'.
QString InstalledDataPath();

// Folder holding the language files: "language/" beside the program when present,
// otherwise that of the installed data folder. Ends with a '/'.
QString LanguagePath();

// Value of `key` in section `language` of the language file of `window` ("main",
// "conn_type" ...); `fallback` when the file, section or key is missing.
QString Language_Value(const QString& window, const QString& language, const QString& key,
                       const QString& fallback, bool* found = nullptr);

// Text of a message key ("msg001" ...) in the main window's language file.
QString Language_Msg(const QString& language, const QString& key);

// Items of a combo box value: split at '#'; an item starting with '"' is quoted text up
// to its closing mark ("" stands for one mark); a trailing '#' adds an empty last item;
// an empty value gives no items.
QStringList SplitComboItems(const QString& value);

// How often `sSubStr` occurs in `sParentStr`, ignoring case, overlaps included.
int GetSubStrCount(const QString& sSubStr, const QString& sParentStr);

// A dotted IPv4 address of exactly four parts that the sockets parser accepts
// (decimal, octal with a leading 0, hexadecimal with 0x); 255.255.255.255 is not legal.
bool IsLegalIP(const QString& sIP);

// Platform word for the status bar, e.g. "LINUX64".
QString PlatformWord();
