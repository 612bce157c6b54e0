// SPDX-License-Identifier: Apache-2.0
#include "common/utf8_text.h"

QString text_from_utf8(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") text.prepend(QChar(0xFEFF));
    return text;
}
