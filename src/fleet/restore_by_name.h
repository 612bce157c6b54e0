// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <vector>

#include "fleet/fleet_jobs.h"
#include "fleet/fleet_run.h"
#include "fleet/restore_plan.h"

// Restore by name: asks every target its name, then gives each target whose name is its
// own (no other target answers to it) the settings of the entry of that name. A target that
// does not answer, names no entry or shares its name is reported failed, saying which;
// every target gets one report, by its index in `targets`.
void restore_by_name(FleetRun& run, const std::vector<FleetTarget>& targets,
                     const std::vector<BackupEntry>& entries, RestoreOptions options,
                     const FleetRunner::Sink& sink);
