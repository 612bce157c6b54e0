// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "fleet/backup_file.h"
#include "fleet/fleet_runner.h"
#include "protocol/connection_target.h"

// Asks each device for its system and network information and adds both, as objects,
// to `file`. The line on stdout names the device; the information itself (which holds
// the app keys) goes only to the file.
FleetRunner::Job make_backup_job(BackupFile& file, Way way);
