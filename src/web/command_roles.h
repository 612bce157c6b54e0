// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "fleet/command_catalogue.h"
#include "web/roles.h"

// The least role that may run a catalogue command as a job, beside the route table's
// role for the route itself: viewers read (info, network, scan), operators change
// settings and restart, admins change remote parameters, send raw commands, update
// firmware and restore.
Role command_role(const CommandRow& row);
