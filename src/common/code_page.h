// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <string>

// An 8-bit code page in which command and reply text travels (setting `system`/`codepage`,
// default UTF-8). Device text is kept as bytes (std::string) and converted only where it
// meets the user: typed input going out, replies being shown. A value, not a process-wide
// setting: each session and listener carries the one its settings name.
class CodePage {
  public:
    CodePage() = default;  // UTF-8

    // The code page with iconv name `name` ("UTF-8", "CP1252", "GBK" ...); false, and `out`
    // unchanged, when iconv does not know it.
    static bool byName(const std::string& name, CodePage& out);

    const std::string& name() const { return name_; }
    bool isUtf8() const;

    std::string fromUnicode(const QString& text) const;
    QString toUnicode(const std::string& bytes) const;
    // The bytes as UTF-8; UTF-8 text passes as it stands, even when it is not valid.
    std::string toUtf8(const std::string& bytes) const;

  private:
    std::string name_ = "UTF-8";
};
