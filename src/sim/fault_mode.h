// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

// How the simulated device misbehaves on purpose, so that tests can see the tool cope.
enum class FaultMode {
    None,
    Silent,    // takes the command, never answers
    Slow,      // answers after a delay
    Split,     // answers in two parts with a pause between them
    Close,     // closes the connection without a reply
    Oversize,  // the reply header announces more bytes than follow
    Garbage,   // a well-framed reply whose text is not JSON
};

std::optional<FaultMode> parse_fault_mode(const std::string& text);
const char* fault_mode_name(FaultMode mode);
