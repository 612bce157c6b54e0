// SPDX-License-Identifier: Apache-2.0
#include "cli/cli_options.h"

#include "fleet/command_catalogue.h"

namespace {

const char* const kUsageHead =
    R"(Usage: ondractl [options] <command> [arguments]

Configures a print server from the shell.

Options:
  --way net|usb|mqtt     link (default net)
  --host ADDRESS         device address for --way net
  --port N               device TCP port (default: setting, 5000)
  --device-no D          device number for --way mqtt
  --broker HOST[:PORT]   MQTT broker (default: settings)
  --timeout MS           reply wait (default: setting, 5000)
  --config FILE          settings file (default: the one the window uses)
  -h, --help             this text
  --version              the program's version
Options may also follow the command; after "--" every word is an argument.

Commands:
)";

// What a few commands take beyond their arguments, and say of themselves.
const char* extraOptions(CommandId id) {
    switch (id) {
        case CommandId::Discover:
            return " [--seconds S] [--listen-port N] [--json]";
        case CommandId::Update:
            return " [--verify] [--verify-seconds S]";
        default:
            return "";
    }
}
const char* extraWords(CommandId id) {
    switch (id) {
        case CommandId::Discover:
            return "      listen S seconds (default 3; 1.5 is fine), then print one line per "
                   "device heard,\n      \"ADDRESS<TAB>NAME\", first heard first, control "
                   "characters in names escaped\n      (\\n, \\t, \\x1b ...; a JSON array with "
                   "--json)\n";
        case CommandId::Update:
            return "      announce, send if accepted, print the final reply (progress on stderr "
                   "when\n      stderr is a terminal); --verify then waits up to S seconds "
                   "(default: setting\n      firmware/verify_seconds, 120) for the device to "
                   "answer again and prints\n      \"software before:\" and \"software after:\" "
                   "lines; --verify-seconds implies --verify\n";
        default:
            return "";
    }
}

// "N from 0 to 1", "N 0 or more" for each argument with a range; arguments side by side
// with one range are named together ("P0 to P3 from 0 to 65535").
std::string rangeWords(const CommandRow& row) {
    std::string out;
    const std::vector<ArgDef>& args = row.args;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].ranged()) continue;
        size_t last = i;
        while (last + 1 < args.size() && args[last + 1].ranged() &&
               args[last + 1].min == args[i].min && args[last + 1].max == args[i].max)
            ++last;
        out += out.empty() ? "; " : ", ";
        out += args[i].usage;
        if (last != i) out += std::string(" to ") + args[last].usage;
        out += args[i].max == INT32_MAX
                   ? " " + std::to_string(args[i].min) + " or more"
                   : " from " + std::to_string(args[i].min) + " to " + std::to_string(args[i].max);
        i = last;
    }
    return out;
}

// `text` broken at spaces into lines of at most 90 columns, each indented by six.
std::string wrapped(const std::string& text) {
    constexpr size_t kWidth = 90;
    const std::string indent(6, ' ');
    std::string out;
    std::string line = indent;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find(' ', from);
        if (to == std::string::npos) to = text.size();
        const std::string word = text.substr(from, to - from);
        if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + word;
        from = to + 1;
    }
    return out + line + "\n";
}

const char* const kUsageTail = R"(  help
      this text

Output: the reply text as received, then a newline.
Exit status: 0 a reply came (reboot: the command was sent); 1 no reply within the wait;
  2 usage error or bad argument, out of its range (nothing sent); 3 the link could not be
  opened (stderr names the address and the reason); 4 update refused or failed, or
  (--verify) the software version did not change or the device did not answer again in
  time; 5 malformed reply (wrong start mark, size or checksum, or not JSON, or nested
  deeper than 1024 levels; what arrived is printed); 6 the device refused the command (its
  reply has result 0, or set-remote's is not 1; stderr gives its error); 130 an update
  stopped by Ctrl-C (SIGINT); 143 an update stopped by SIGTERM (for both, stderr says how
  much was sent; the print server may need a restart).
)";

}  // namespace

std::string cli_usage() {
    std::string out = kUsageHead;
    for (const CommandRow& row : command_rows()) {
        // Backup and restore always work on a list of devices: the fleet part tells them.
        if (!row.onCommandLine() || row.alwaysFleet()) continue;
        out += "  " + std::string(row.name);
        for (const ArgDef& a : row.args) out += " " + std::string(a.usage);
        out += extraOptions(row.id);
        out += "\n" + wrapped(std::string(row.words) + rangeWords(row)) + extraWords(row.id);
    }
    return out + kUsageTail;
}

namespace {

// A number option's value: from 1 to `max`.
struct NumberOption {
    const char* name;
    int max;
    const char* error;
};

constexpr NumberOption kPort{"--port", 65535, "--port must be a number from 1 to 65535"};
constexpr NumberOption kListenPort{"--listen-port", 65535,
                                   "--listen-port must be a number from 1 to 65535"};
constexpr NumberOption kTimeout{"--timeout", 3600000,
                                "--timeout must be a number of milliseconds from 1 to 3600000"};
constexpr NumberOption kVerifySeconds{
    "--verify-seconds", 86400, "--verify-seconds must be a number of seconds from 1 to 86400"};

// Reads the command line word by word into `o`; each step says why it failed in `error`.
class CliReader {
  public:
    CliReader(const std::vector<std::string>& argv, CliOptions& o, std::string& error)
        : argv_(argv), o_(o), error_(error) {}

    // Every word: options (before or after the command), the command, its arguments.
    bool readWords() {
        for (i_ = 0; i_ < argv_.size(); ++i_) {
            const std::string& a = argv_[i_];
            if (!endOfOptions_ &&
                (a == "-h" || a == "--help" || (o_.command.empty() && a == "help"))) {
                o_.help = true;
                return true;
            }
            if (!endOfOptions_ && a == "--version") {
                o_.version = true;
                return true;
            }
            if (!endOfOptions_ && a == "--") {
                endOfOptions_ = true;
            } else if (!endOfOptions_ && a.rfind("--", 0) == 0) {
                if (!option(a)) return false;
            } else if (!word(a)) {
                return false;
            }
        }
        return true;
    }

    // The command was given, with as many arguments as its row takes.
    bool checkArguments() {
        if (o_.help || o_.version) return true;
        if (o_.command.empty()) return fail("no command given");
        std::string why;
        return argument_count_fits(*find_command(o_.command), o_.args.size(), why) || fail(why);
    }

    // One device needs its address or device number.
    bool checkTarget() {
        if (o_.help || o_.version || is(CommandKind::Discover) || is_fleet_run(o_)) return true;
        if (o_.way == Way::Net && o_.host.empty()) return fail("--host is needed for --way net");
        if (o_.way == Way::Mqtt && o_.deviceNo.empty()) {
            return fail("--device-no is needed for --way mqtt");
        }
        return true;
    }

  private:
    // Whether the command given so far is of `kind`.
    bool is(CommandKind kind) const {
        const CommandRow* row = find_command(o_.command);
        return row && row->kind == kind;
    }

    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }

    bool value(const std::string& name, std::string& out) {
        if (i_ + 1 >= argv_.size()) return fail(name + " needs a value");
        out = argv_[++i_];
        return true;
    }

    bool number(const NumberOption& option, std::optional<int>& out) {
        std::string v;
        int32_t n = 0;
        if (!value(option.name, v)) return false;
        if (!parse_int32(v, n) || n < 1 || n > option.max) return fail(option.error);
        out = n;
        return true;
    }

    // Options of the command given so far come first, then those of every command.
    bool option(const std::string& a) {
        if (is(CommandKind::Update) && (a == "--verify" || a == "--verify-seconds")) {
            o_.verify = true;
            return a == "--verify" || number(kVerifySeconds, o_.verifySeconds);
        }
        if (is(CommandKind::Discover) &&
            (a == "--json" || a == "--seconds" || a == "--listen-port")) {
            return discoverOption(a);
        }
        if (a == "--way") return way();
        if (a == "--host") return value(a, o_.host);
        if (a == "--port") return number(kPort, o_.port);
        if (a == "--device-no") return value(a, o_.deviceNo);
        if (a == "--broker") return broker();
        if (a == "--timeout") return number(kTimeout, o_.timeoutMs);
        if (a == "--config") return value(a, o_.config);
        if (parse_fleet_option(argv_, i_, o_.fleet, error_)) return true;
        return error_.empty() ? fail("unknown option " + a) : false;
    }

    // discover's own options.
    bool discoverOption(const std::string& a) {
        if (a == "--json") {
            o_.json = true;
            return true;
        }
        if (a == "--listen-port") return number(kListenPort, o_.listenPort);
        std::string v;
        double seconds = 0;
        if (!value(a, v)) return false;
        if (!parse_seconds(v, seconds) || seconds <= 0 || seconds > 86400) {
            return fail("--seconds must be a positive number");
        }
        o_.seconds = seconds;
        return true;
    }

    bool way() {
        std::string v;
        if (!value("--way", v)) return false;
        if (v == "net") {
            o_.way = Way::Net;
        } else if (v == "usb") {
            o_.way = Way::Usb;
        } else if (v == "mqtt") {
            o_.way = Way::Mqtt;
        } else {
            return fail("--way must be net, usb or mqtt, not \"" + v + "\"");
        }
        return true;
    }

    bool broker() {
        if (!value("--broker", o_.broker)) return false;
        std::string host;
        int port = 0;
        if (parse_host_port(o_.broker, host, port, PortRule::Optional)) return true;
        return fail("--broker must be HOST, HOST:PORT or [IPv6]:PORT with a port from 1 to 65535");
    }

    // The command (its row must exist), then its arguments.
    bool word(const std::string& a) {
        if (o_.command.empty()) {
            o_.command = a;
            const CommandRow* row = find_command(a);
            return (row && row->onCommandLine()) || fail("unknown command \"" + a + "\"");
        }
        if (is(CommandKind::Restore) && parse_restore_flag(a, o_.fleet)) return true;
        o_.args.push_back(a);
        return true;
    }

    const std::vector<std::string>& argv_;
    CliOptions& o_;
    std::string& error_;
    size_t i_ = 0;
    bool endOfOptions_ = false;  // after "--" every word is an argument
};

}  // namespace

bool parse_cli(const std::vector<std::string>& argv, CliOptions& o, std::string& error) {
    CliReader reader(argv, o, error);
    return reader.readWords() && reader.checkArguments() && reader.checkTarget() &&
           (o.help || o.version || check_fleet_options(o, error));
}
