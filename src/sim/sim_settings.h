// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonObject>
#include <string>

#include "device_state.h"

enum class SettingResult { NotASetting, Applied, Refused };

// Applies the setting command `cmd` (its members in `command`) to `state`, as a print
// server checks and takes it. Refused leaves `state` unchanged and says why in `error`.
SettingResult apply_setting(const std::string& cmd, const QJsonObject& command, DeviceState& state,
                            std::string& error);

// Integer member given as a JSON string of decimal digits (as the tool sends it) or a number.
bool int_member(const QJsonObject& o, const char* key, long long low, long long high,
                long long& out, std::string& error);
// Text member (a string, or a number in its decimal form).
bool text_member(const QJsonObject& o, const char* key, std::string& out, std::string& error);
