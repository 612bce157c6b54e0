// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// Log lines on stderr, each written whole (the MQTT threads log too).
void sim_log_error(const std::string& line);
// Only with --verbose.
void set_sim_verbose(bool on);
void sim_log_verbose(const std::string& line);
