// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <string_view>

// UTF-8 as text, bytes that are no UTF-8 read as U+FFFD, as QString::fromUtf8 reads them,
// but a leading U+FEFF kept: fromUtf8 drops it as a byte-order mark, and in a name or a
// message decoded from a device's JSON it is a character the device sent.
QString text_from_utf8(std::string_view utf8);
