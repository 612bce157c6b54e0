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

// What a command does beyond one session call.
enum class CommandKind {
    Query,     // one session call, whose reply is the result
    SendOnly,  // one session call that needs no reply (reboot)
    Discover,
    Update,
    Backup,
    Restore,
};

// Every command of the catalogue, for callers that name one without its text (restore
// plans, the Devices page's settings).
enum class CommandId {
    Discover,
    Info,
    Network,
    Scan,
    SetName,
    SetPrintmode,
    SetReboot,
    SetRecvtimeout,
    SetMac,
    SetUsbPorts,
    SetEth0,
    SetWlan,
    SetRemote,
    Update,
    Reboot,
    Send,
    Backup,
    Restore,
};

// When a device counts as done.
enum class DoneWhen {
    Reply,      // it answered and did not refuse
    ResultOne,  // it answered with `result` 1 (set_remote says 1 when it took the values)
    Sent,       // the command went out (a device that restarts need not answer)
};

using CommandCall = bool (*)(DeviceSession& session, Way way, std::string& ret,
                             const std::vector<CommandArg>& args);

// How many devices a run serves at once unless told otherwise: many for commands, which
// mostly wait on replies; few for firmware, which fills the network.
constexpr int kDefaultFleetJobs = 64;
constexpr int kDefaultUpdateJobs = 4;

// One row of the catalogue: a command with the facts every front end decides by.
struct CommandRow {
    CommandId id;
    const char* name;  // as ondractl takes it
    CommandKind kind;
    std::vector<ArgKind> args;
    CommandCall call;  // for Query and SendOnly
    DoneWhen done;
    // A setting's name in restore reports ("printmode", "usb ports"); empty for the rest.
    const char* setting;

    // Takes a target list (every command but discover).
    bool runsOnMany() const { return kind != CommandKind::Discover; }
    // Goes through a fleet run even for one device (backup and restore write or read a
    // file of many).
    bool alwaysFleet() const { return kind == CommandKind::Backup || kind == CommandKind::Restore; }
    // Devices served at once unless told otherwise.
    int defaultJobs() const {
        return kind == CommandKind::Update ? kDefaultUpdateJobs : kDefaultFleetJobs;
    }
    // What a device that is done is called in a run's summary ("998 answered").
    const char* doneWord(bool dryRun = false) const;

    bool readsStdin(const std::vector<std::string>& given) const;
};

// The row named `name`, or nullptr.
const CommandRow* find_command(const std::string& name);
// The row of `id`.
const CommandRow& command_row(CommandId id);
// Every row, in the order --help lists them.
const std::vector<CommandRow>& command_rows();

// Whether `given` holds as many arguments as `row` takes; if not, `error` says so.
bool argument_count_fits(const CommandRow& row, size_t given, std::string& error);

// Reads the arguments of `row` once per run: numbers parsed, text converted from the
// locale into `codePage`, a Secret given as "-" read from `in` (one line each, in argument
// order). False with `error` set when an argument is bad or their number is not the
// row's; nothing has been sent then.
bool read_arguments(const CommandRow& row, const std::vector<std::string>& given,
                    const CodePage& codePage, std::vector<CommandArg>& out, std::string& error,
                    std::istream& in);
