// SPDX-License-Identifier: Apache-2.0
#include "sim_options.h"

#include <functional>
#include <map>

#include "common/parse.h"

namespace {

// Accepts text only when parse_int64 reads it and the value lies in the closed range [low, high].
// On any failure `out` is left as it was. For example, "65536" for --port, whose range is 0 to
// 65535, is refused.
bool parse_int(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    int64_t v = 0;
    if (!parse_int64(text, v) || v < low || v > high) return false;
    out = v;
    return true;
}

// Reads seconds the way parse_seconds does and refuses anything above one day (86400). On failure
// `out` keeps its old value.
bool parse_period(const std::string& text, double& out) {
    double v = 0;
    if (!parse_seconds(text, v) || v > 86400) return false;
    out = v;
    return true;
}

}  // namespace

std::string sim_usage() {
    return "usage: ondra-sim [--listen HOST] [--port N] [--name NAME] [--state FILE]\n"
           "                 [--announce-to HOST:PORT] [--announce-every SECONDS]\n"
           "                 [--announce-mac yes|no]\n"
           "                 [--count N] [--reboot-seconds S]\n"
           "                 [--fault silent|slow|split|close|oversize|garbage] [--verbose]\n"
           "\n"
           "A simulated print server: answers framed JSON commands on TCP and announces\n"
           "itself by UDP. Prints \"listening ADDRESS:PORT\" on stdout once it is ready.\n"
           "A fixed eth0 address inside 127.0.0.0/8 moves the device there (same port);\n"
           "any other eth0 address is stored but not used.\n"
           "\n"
           "  --listen HOST          address of the (first) device        [127.0.0.1]\n"
           "  --port N               TCP port, 0 picks a free one         [5000]\n"
           "  --name NAME            device name; with --count, NAME-0001 … [PS-SIM]\n"
           "  --state FILE           keep the devices' settings in FILE (JSON)\n"
           "  --announce-to HOST:PORT  where announcements go             [127.0.0.1:5001]\n"
           "  --announce-every S     seconds between announcements, 0 only at start [1]\n"
           "  --announce-mac yes|no  announcements carry the eth0 MAC     [yes]\n"
           "  --count N              N devices on consecutive loopback addresses [1]\n"
           "  --reboot-seconds S     how long a reboot keeps a device silent [5]\n"
           "  --fault MODE           misbehave on purpose: silent, slow, split, close,\n"
           "                         oversize, garbage\n"
           "  --slow-ms N            delay of the slow fault              [1500]\n"
           "  --split-ms N           pause between the parts of a split reply [300]\n"
           "  --idle-ms N            drop a command or transfer that stalls this long [5000]\n"
           "  --max-firmware BYTES   largest firmware file accepted       [67174400]\n"
           "  --access-points N      access points a Wi-Fi scan finds, 0 none [3]\n"
           "  --mqtt-broker HOST:PORT  also answer over MQTT on this broker\n"
           "  --device-no D          device number (MQTT topic, dvsno); with --count D-0001 …\n"
           "  --mqtt-user U          MQTT user name                        [user]\n"
           "  --mqtt-password-file FILE  MQTT password, first line of FILE [built-in default]\n"
           "  --verbose              one line per command on stderr\n"
           "  --help                 this text\n"
           "  --version              the program's version\n";
}

// Applies options in argv order, so when an option is repeated its last value wins. Returns at the
// first help, version or error, so later arguments are not looked at. Fields that are never given
// keep their SimOptions defaults. On Error, the fields set before the bad argument stay set.
ParseResult parse_sim_options(int argc, char** argv, SimOptions& o, std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    // The returned setter holds `target` by reference. These setters live only inside this call,
    // while `o` is still alive. Every range passed below fits in an int, so the cast keeps the
    // value.
    auto intOption = [](int& target, int64_t low, int64_t high) -> Setter {
        return [&target, low, high](const std::string& v) {
            int64_t n = 0;
            if (!parse_int(v, low, high, n)) return false;
            target = static_cast<int>(n);
            return true;
        };
    };
    // An empty value is an error: "--name=" does not clear the name, it makes the whole parse
    // fail.
    auto textOption = [](std::string& target) -> Setter {
        return [&target](const std::string& v) {
            if (v.empty()) return false;
            target = v;
            return true;
        };
    };
    // Only the options that take a value. A flag missing from this table is reported as unknown.
    // --verbose, --help and --version are matched in the loop before this lookup.
    const std::map<std::string, Setter> valued{
        {"--listen", textOption(o.listen)},
        {"--port", intOption(o.port, 0, 65535)},
        {"--name", textOption(o.name)},
        {"--state", textOption(o.stateFile)},
        {"--announce-to",
         [&o](const std::string& v) { return parse_host_port(v, o.announceHost, o.announcePort); }},
        {"--announce-every",
         [&o](const std::string& v) { return parse_period(v, o.announceEvery); }},
        {"--announce-mac",
         [&o](const std::string& v) {
             // Only the exact words "yes" and "no" count; "Yes" or "1" is a bad value.
             if (v != "yes" && v != "no") return false;
             o.announceMac = v == "yes";
             return true;
         }},
        {"--count", intOption(o.count, 1, 60000)},
        {"--reboot-seconds",
         [&o](const std::string& v) { return parse_period(v, o.rebootSeconds); }},
        {"--fault",
         [&o](const std::string& v) {
             // An empty result means the mode name is unknown.
             const auto mode = parse_fault_mode(v);
             if (!mode) return false;
             o.fault = *mode;
             return true;
         }},
        {"--slow-ms", intOption(o.slowMs, 0, 600000)},
        {"--split-ms", intOption(o.splitMs, 0, 600000)},
        {"--idle-ms", intOption(o.idleMs, 10, 3600000)},
        {"--max-firmware",
         [&o](const std::string& v) {
             int64_t n = 0;
             // The announced size is a signed 32-bit number.
             if (!parse_int(v, 1, 2147483647, n)) return false;
             o.maxFirmware = n;
             return true;
         }},
        {"--access-points", intOption(o.accessPoints, 0, 64)},
        {"--mqtt-broker",
         [&o](const std::string& v) { return parse_host_port(v, o.mqttHost, o.mqttPort); }},
        {"--device-no", textOption(o.deviceNo)},
        {"--mqtt-user", textOption(o.mqttUser)},
        {"--mqtt-password-file", textOption(o.mqttPasswordFile)},
    };

    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help and version win even when they come after other options, unless an earlier argument
        // already ended the parse with Error.
        if (arg == "--help" || arg == "-h") return ParseResult::Help;
        if (arg == "--version") return ParseResult::Version;
        if (arg == "--verbose" || arg == "-v") {
            o.verbose = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        // Only an argument that starts with "--" is split, and only at its first '='. So
        // "--name=A=B" sets the name to "A=B". "-h=x" is not split, so it is an unknown option.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const auto it = valued.find(arg);
        if (it == valued.end()) {
            error = "unknown option: " + arg;
            return ParseResult::Error;
        }
        // Without '=', the next argument is taken as the value whatever it looks like. So "--name
        // --verbose" names the device "--verbose".
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return ParseResult::Error;
            }
            value = argv[++i];
        }
        if (!it->second(value)) {
            error = "bad value for " + arg + ": " + value;
            return ParseResult::Error;
        }
    }
    // Checked after every argument, so --mqtt-broker and --device-no may come in either order.
    if (!o.mqttHost.empty() && o.deviceNo.empty()) {
        error = "--mqtt-broker needs --device-no";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}
