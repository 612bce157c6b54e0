// SPDX-License-Identifier: Apache-2.0
#include "common/decimal_int.h"

#include "common/parse.h"

bool parseDecimalInt32(const QString& text, int32_t& value) {
    // The one integer rule of common/parse, with a leading '+' allowed as well (typed
    // numbers and numbers in device replies may carry one). Non-ASCII digits never pass:
    // toLatin1 turns them into '?'.
    const QString digits =
        text.startsWith(u'+') && !text.startsWith(QStringLiteral("+-")) ? text.mid(1) : text;
    return parse_int32(digits.toLatin1().toStdString(), value);
}
