// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a device's reply says, judged alike on the fast path (common/compact_json) and by
// the general reader (protocol/device_reply): nothing came, text that is no JSON object,
// an object without `result`, `result` 0 (the text "0" or the number 0: the device
// refused the command), or any other `result`.
enum class ReplyVerdict { NoAnswer, NotJson, NoResult, Refused, Accepted };
