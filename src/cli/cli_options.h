#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/fleet_options.h"
#include "protocol/connection_target.h"

// Exit statuses scripts rely on.
enum ExitCode {
    kExitOk = 0,           // a reply came (reboot: the command was sent)
    kExitNoReply = 1,      // no reply within the wait
    kExitUsage = 2,        // usage error or bad argument; nothing sent
    kExitNoLink = 3,       // the link could not be opened
    kExitUpdateFailed = 4  // the device refused the update, or it failed
};

struct CliOptions {
    Way way = Way::Net;
    std::string host;
    std::optional<int> port;
    std::string deviceNo;
    std::string broker;  // HOST[:PORT]
    std::optional<int> timeoutMs;
    std::string config;

    std::string command;
    std::vector<std::string> args;

    // discover
    int seconds = 3;
    std::optional<int> listenPort;
    bool json = false;

    FleetOptions fleet;  // many devices in one run

    bool help = false;
};

// Parses the command line; false with `error` set on a usage error.
bool parse_cli(const std::vector<std::string>& argv, CliOptions& options, std::string& error);

// A whole decimal 32-bit integer (optional minus sign), nothing else.
bool parse_int32(const std::string& text, int32_t& value);

extern const char* const kCliUsage;
