// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonValue>
#include <string_view>

// The one rule of what is secret in a command or a reply: the cloud services' app keys
// and every password or pre-shared key (a member named appkey, psk, pwd, or holding
// "password"), wherever it is nested. Reports, dry runs and the audit log show such a
// value as "***".
bool is_secret_field(std::string_view key);

// `value` with the text of every secret member replaced by "***" (an empty one stays
// empty).
QJsonValue masked_secrets(const QJsonValue& value);

// How a masked value reads.
inline constexpr const char* kMaskedSecret = "***";
