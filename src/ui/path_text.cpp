// SPDX-License-Identifier: Apache-2.0
#include "ui/path_text.h"

namespace {

constexpr QChar kWordJoiner(0x2060);      // no break here
constexpr QChar kZeroWidthSpace(0x200B);  // a break may come here

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

}  // namespace

QString wrappablePath(const QString& path) {
    QString text;
    text.reserve(path.size() * 2);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        text += c;
        // The two halves of a surrogate pair stay together.
        if (i + 1 == path.size() || c.isHighSurrogate()) continue;
        text += isSeparator(c) ? kZeroWidthSpace : kWordJoiner;
    }
    return text;
}
