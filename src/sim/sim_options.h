// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "common/settings.h"
#include "fault_mode.h"

// Everything ondra-sim can be told on its command line.
struct SimOptions {
    std::string listen = "127.0.0.1";
    int port = setting_defaults::kPort;  // 0: pick a free one
    std::string name = "PS-SIM";
    std::string stateFile;  // empty: state lives in memory only
    std::string announceHost = "127.0.0.1";
    int announcePort = setting_defaults::kDiscoveryPort;
    double announceEvery = 1.0;  // seconds; 0: only at start-up and after a reboot
    bool announceMac = true;     // announcements carry the eth0 MAC
    int count = 1;
    double rebootSeconds = 5.0;
    FaultMode fault = FaultMode::None;
    int slowMs = 1500;
    int splitMs = 300;
    int idleMs = 5000;  // bound on a command or transfer that never completes
    int64_t maxFirmware = 64LL * 1024 * 1024 + 64 * 1024;
    int accessPoints = 3;
    bool verbose = false;

    // MQTT side: off unless a broker is given.
    std::string mqttHost;
    int mqttPort = 0;
    std::string deviceNo;
    std::string mqttUser = "user";
    std::string mqttPasswordFile;  // empty: the default password
};

enum class ParseResult { Run, Help, Version, Error };

// Fills `options` from argv. On Error, `error` says what is wrong (for stderr, exit 2).
ParseResult parse_sim_options(int argc, char** argv, SimOptions& options, std::string& error);

std::string sim_usage();
