#pragma once

#include <QString>
#include <string>

// The one 8-bit code page in which all command and reply text travels (setting
// `system`/`codepage`, default UTF-8). Device text is kept as bytes (std::string) and
// converted only where it meets the user: typed input going out, replies being shown.
namespace codepage {

// Selects the code page by its iconv name ("UTF-8", "CP1252", "GBK" ...). False, and the
// current one kept, when the name is unknown.
bool set(const std::string& name);
std::string current();

std::string fromUnicode(const QString& text);
QString toUnicode(const std::string& bytes);

}  // namespace codepage
