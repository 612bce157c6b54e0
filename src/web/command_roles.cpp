// SPDX-License-Identifier: Apache-2.0
#include "web/command_roles.h"

Role command_role(const CommandRow& row) {
    switch (row.id) {
        case CommandId::Info:
        case CommandId::Network:
        case CommandId::Scan:
        case CommandId::Discover:
            return Role::Viewer;
        case CommandId::SetRemote:
        case CommandId::Send:
        case CommandId::Update:
        case CommandId::Backup:  // the file holds the cloud services' app keys
        case CommandId::Restore:
            return Role::Admin;
        default:
            return Role::Operator;
    }
}
