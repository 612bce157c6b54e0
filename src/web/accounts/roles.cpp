// SPDX-License-Identifier: Apache-2.0
#include "web/accounts/roles.h"

QString role_name(Role role) {
    switch (role) {
        case Role::Viewer:
            return QStringLiteral("viewer");
        case Role::Operator:
            return QStringLiteral("operator");
        case Role::Admin:
            return QStringLiteral("admin");
        case Role::None:
            break;
    }
    return {};
}

bool parse_role(const QString& name, Role& role) {
    for (Role r : {Role::Viewer, Role::Operator, Role::Admin}) {
        if (name == role_name(r)) {
            role = r;
            return true;
        }
    }
    return false;
}
