// SPDX-License-Identifier: Apache-2.0
#include "fault_mode.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<FaultMode, const char*>, 7> kNames{{
    {FaultMode::None, "none"},
    {FaultMode::Silent, "silent"},
    {FaultMode::Slow, "slow"},
    {FaultMode::Split, "split"},
    {FaultMode::Close, "close"},
    {FaultMode::Oversize, "oversize"},
    {FaultMode::Garbage, "garbage"},
}};
}  // namespace

std::optional<FaultMode> parse_fault_mode(const std::string& text) {
    for (const auto& [mode, name] : kNames) {
        if (text == name) return mode;
    }
    return std::nullopt;
}

const char* fault_mode_name(FaultMode mode) {
    for (const auto& [m, name] : kNames) {
        if (m == mode) return name;
    }
    return "?";
}
