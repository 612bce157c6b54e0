// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "protocol/connection_target.h"

class DeviceSession;

// How one command-line argument is read.
enum class ArgKind {
    Text,    // sent as it stands, in the device code page
    Number,  // a whole 32-bit number (common/parse)
    Secret,  // text, or "-": one line from stdin, so that it stays out of the process list
    File,    // a path on this machine, never sent
};

// An argument ready to send: its text in the device code page, or its number.
struct CommandArg {
    std::string text;
    int32_t number = 0;
};

// What a command does beyond one session call; the front ends route these themselves.
enum class CommandKind {
    Query,     // one session call, whose reply is the result
    SendOnly,  // one session call that needs no reply (reboot)
    Discover,
    Update,
    Backup,
    Restore,
};

using CommandCall = bool (*)(DeviceSession& session, Way way, std::string& ret,
                             const std::vector<CommandArg>& args);

// One row of the catalogue.
struct CommandRow {
    const char* name;
    CommandKind kind;
    std::vector<ArgKind> args;
    CommandCall call;  // for Query and SendOnly

    bool readsStdin(const std::vector<std::string>& given) const;
};

// The row named `name`, or nullptr.
const CommandRow* find_command(const std::string& name);

// Reads the arguments of `row` once per run: numbers parsed, text converted from the
// locale into `codePage`, a Secret given as "-" read from `in` (one line each, in argument
// order). False with `error` set when an argument is bad; nothing has been sent then.
bool read_arguments(const CommandRow& row, const std::vector<std::string>& given,
                    const CodePage& codePage, std::vector<CommandArg>& out, std::string& error,
                    std::istream& in);
