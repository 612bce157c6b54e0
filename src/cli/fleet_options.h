// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CliOptions;

// What ondractl is told about many devices in one run.
struct FleetOptions {
    std::string hostsFile;         // --hosts FILE, "-" for stdin
    std::optional<int> allMs;      // --all S: listen this long, then every device heard
    std::string match;             // --match TEXT: names that contain TEXT
    std::string matchRe;           // --match-re REGEX
    std::string deviceNosFile;     // --device-nos FILE (with --way mqtt)
    std::optional<int> jobs;       // --jobs N: devices served at once
    std::optional<int> stopAfter;  // --stop-after K: no new device after K failures
    bool byName = false;           // restore: to the target of the entry's name
    bool withNetwork = false;      // restore: eth0 addressing and MAC too
    bool dryRun = false;           // restore: print what would be sent, send nothing

    // A target list was given (--hosts, --all or --device-nos).
    bool hasTargetList() const {
        return !hostsFile.empty() || allMs.has_value() || !deviceNosFile.empty();
    }
};

// Takes the fleet option at argv[i] (and its value, advancing i). False with `error`
// empty when argv[i] is no fleet option, with `error` set when its value is bad.
bool parse_fleet_option(const std::vector<std::string>& argv, size_t& i, FleetOptions& fleet,
                        std::string& error);

// Takes restore's own flags after the command (--by-name, --with-network, --dry-run).
bool parse_restore_flag(const std::string& arg, FleetOptions& fleet);

// Whether this run goes through the fleet runner: a target list, backup or restore.
bool is_fleet_run(const CliOptions& options);

// The rules between the fleet options, the way and the command; false with `error` set.
bool check_fleet_options(const CliOptions& options, std::string& error);

extern const char* const kFleetUsage;
