// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>

#include "links/device_table.h"

// The devices heard, written row by row as they are formatted, so that a list of many
// thousands never stands in memory twice.

// One "ADDRESS<TAB>NAME" line a device, the name in the terminal's encoding and made safe
// for it (cli/terminal_text.h).
void write_discover_lines(std::FILE* out, const DeviceTable::Rows& rows);

// One JSON array, [{"address":"…","name":"…"},…], and a newline.
void write_discover_json(std::FILE* out, const DeviceTable::Rows& rows);
