#pragma once

#include <string>

#include "common/code_page.h"

// How a device answered a firmware announcement or transfer: `result` equal to 0 (the
// text "0" or the number 0) refuses; any other `result` accepts. No answer, or one that
// is not a JSON object with `result`, leaves the outcome unknown, and the file must not
// be sent.
enum class UpdateVerdict { Accepted, Refused, NoAnswer, NotJson };

UpdateVerdict classify_update_reply(const std::string& reply, const CodePage& codePage = {});

// A reply whose `result` is 0 (the text "0" or the number 0): the device refused the
// command. `error` then holds the reply's `error` member as UTF-8 (empty when it has none).
// Any other reply, also one that is not a JSON object, is no refusal.
bool reply_refused(const std::string& reply, std::string& error, const CodePage& codePage = {});
