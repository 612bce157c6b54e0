#pragma once

#include <string>

// How a device answered a firmware announcement or transfer: `result` equal to 0 (the
// text "0" or the number 0) refuses; any other `result` accepts; no answer, or one that
// is not a JSON object with `result`, leaves the outcome unknown, and the file must not
// be sent.
enum class UpdateVerdict { Accepted, Refused, NoAnswer };

UpdateVerdict classify_update_reply(const std::string& reply);
