// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"
#include "fleet/role.h"
#include "protocol/connection_target.h"

class DeviceSession;

// How one command-line argument is read.
enum class ArgKind {
    Text,    // sent as it stands, in the device code page
    Number,  // a whole 32-bit number (common/parse), within the argument's range
    Stdin,   // text, or "-": one line from stdin, so that it stays out of the process list
    File,    // a path on this machine, never sent
};

// What an argument must hold beyond its kind, checked before anything is sent.
enum class ArgCheck {
    None,
    // A legal IPv4 address (IsLegalIP, as the window checks it) unless the row's "dhcp"
    // argument is 1: fixed addressing needs all four addresses, DHCP sends them as given.
    AddressUnlessDhcp,
};

// One argument of an operation.
struct ArgDef {
    ArgKind kind;
    const char* field;        // its name in the command and in messages: "printmode", "mqtt.appkey"
    const char* usage;        // as ondractl's usage writes it: "N", "SYS_APPKEY"
    int32_t min = INT32_MIN;  // Number: the range
    int32_t max = INT32_MAX;
    ArgCheck check = ArgCheck::None;
    // Where the check fails, the window's message for it (main.ini) and its English words.
    const char* problemKey = nullptr;
    const char* problemText = nullptr;

    bool ranged() const {
        return kind == ArgKind::Number && (min != INT32_MIN || max != INT32_MAX);
    }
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
    Settings,  // a change of settings as steps of the setting rows
    Export,    // the device table, written by the front end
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
    Details,   // get_system_info, with name, MAC and software picked out
    Settings,  // print mode, restart period and receive time-out, each optional
    Export,    // the device table as CSV (no device is asked)
};

// When a device counts as done.
enum class DoneWhen {
    Reply,      // it answered and did not refuse
    ResultOne,  // it answered with `result` 1 (set_remote says 1 when it took the values)
    Sent,       // the command went out (a device that restarts need not answer)
};

// What ends a run of the operation, once every device is through.
enum class Finish {
    None,
    KeepFileIfAnswered,  // the file written is put in place only if a device answered
};

using CommandCall = bool (*)(DeviceSession& session, Way way, std::string& ret,
                             const std::vector<CommandArg>& args);

// How many devices a run serves at once unless told otherwise: many for commands, which
// mostly wait on replies; few for firmware, which fills the network.
constexpr int kDefaultFleetJobs = 64;
constexpr int kDefaultUpdateJobs = 4;

// One row of the catalogue: an operation with the facts every front end decides by (who
// may run it, which values, what counts as done, what is secret, how it ends). The window,
// ondractl and the gateway read them here and decide none of them themselves.
struct CommandRow {
    CommandId id;
    const char* name;  // as ondractl and the API take it
    CommandKind kind;
    std::vector<ArgDef> args;
    CommandCall call;  // for Query and SendOnly
    DoneWhen done;
    // A setting's name in restore reports ("printmode", "usb ports"); empty for the rest.
    const char* setting;
    Role role;             // the least role that may run it
    const char* wordsKey;  // its words in main.ini ("op_set_printmode"), both languages
    const char* words;     // the English words, for ondractl
    Finish finish = Finish::None;

    // Takes a target list (every command but discover).
    bool runsOnMany() const { return kind != CommandKind::Discover; }
    // Offered by ondractl (details, settings and export are jobs of the window and the
    // gateway only).
    bool onCommandLine() const {
        return id != CommandId::Details && id != CommandId::Settings && id != CommandId::Export;
    }
    // Whether argument `i` is secret (shown as "***" wherever the command is shown).
    bool secretArg(size_t i) const;
    // The index of the argument named `field` ("dhcp", "printmode"), or -1.
    int argIndex(std::string_view field) const;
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

// A value that the row will not send: which argument, and why.
struct ArgProblem {
    size_t index = 0;
    std::string field;    // "printmode", "ip"
    std::string textKey;  // the window's message for it, where it has one ("msg001")
    std::string message;  // "printmode must be a whole number from 0 to 1"
};

// Checks read arguments against the row: ranges of numbers, addresses as the window checks
// them. The first problem, or nothing.
std::optional<ArgProblem> check_arguments(const CommandRow& row,
                                          const std::vector<CommandArg>& args,
                                          const CodePage& codePage);

// The row named `name`, or nullptr.
const CommandRow* find_command(const std::string& name);
// The row of `id`.
const CommandRow& command_row(CommandId id);
// Every row, in the order --help lists them.
const std::vector<CommandRow>& command_rows();

// Whether `given` holds as many arguments as `row` takes; if not, `error` says so.
bool argument_count_fits(const CommandRow& row, size_t given, std::string& error);

// Reads the arguments of `row` once per run: numbers parsed, text converted from the
// locale into `codePage`, a Stdin argument given as "-" read from `in` (one line each, in argument
// order). False with `error` set when an argument is bad, out of the row's range or fails
// its check (check_arguments), or their number is not the row's; nothing has been sent
// then.
// `problem`, when given, gets the failed check of a value (its field and the window's
// message key), for front ends that point at the field.
bool read_arguments(const CommandRow& row, const std::vector<std::string>& given,
                    const CodePage& codePage, std::vector<CommandArg>& out, std::string& error,
                    std::istream& in, std::optional<ArgProblem>* problem = nullptr);
