// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include "fleet/role.h"

// "viewer", "operator", "admin"; "" for None.
QString role_name(Role role);
// The role a name stands for; false for any other text (None is not a name).
bool parse_role(const QString& name, Role& role);
