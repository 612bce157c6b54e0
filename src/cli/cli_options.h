// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/fleet_options.h"
#include "common/parse.h"
#include "protocol/connection_target.h"

// Exit statuses scripts rely on.
enum ExitCode {
    kExitOk = 0,            // a reply came (reboot: the command was sent)
    kExitNoReply = 1,       // no reply within the wait
    kExitUsage = 2,         // usage error or bad argument; nothing sent
    kExitNoLink = 3,        // the link could not be opened
    kExitUpdateFailed = 4,  // the device refused the update, or it failed
    kExitMalformed = 5,     // a reply came with a wrong start mark, size or checksum, or not JSON
    kExitRefused = 6        // the device answered with result 0: it refused the command
};

struct CliOptions {
    Way way = Way::Net;
    std::string host;
    std::optional<int> port;
    std::string deviceNo;
    std::string broker;  // HOST[:PORT] or [IPv6][:PORT], checked by parse_cli
    std::optional<int> timeoutMs;
    std::string config;

    std::string command;
    std::vector<std::string> args;

    // discover
    double seconds = 3;
    std::optional<int> listenPort;
    bool json = false;

    // update: wait for the device to answer again and compare its software version
    bool verify = false;
    std::optional<int> verifySeconds;  // default: setting firmware/verify_seconds
    FleetOptions fleet;                // many devices in one run

    bool help = false;
    bool version = false;
};

// Parses the command line; false with `error` set on a usage error.
bool parse_cli(const std::vector<std::string>& argv, CliOptions& options, std::string& error);

// The usage text, its commands and their arguments from the operation rows.
std::string cli_usage();
