// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

// What an account may do, in rising order: each role may do all that the ones below it may.
enum class Role { None = 0, Viewer = 1, Operator = 2, Admin = 3 };

// "viewer", "operator", "admin"; "" for None.
QString role_name(Role role);
// The role a name stands for; false for any other text (None is not a name).
bool parse_role(const QString& name, Role& role);
