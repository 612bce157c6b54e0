// SPDX-License-Identifier: Apache-2.0
#include "cli/fleet_options.h"

#include <QRegularExpression>
#include <cmath>

#include "cli/cli_options.h"
#include "common/parse.h"
#include "fleet/command_catalogue.h"

const char* const kFleetUsage =
    R"(
Many devices in one run (every command but discover):
  --hosts FILE           targets, one ADDRESS[:PORT] a line ("-": stdin); "#" starts a
                         comment, blank lines are skipped; a bad line stops the run
                         before anything is sent (stderr names FILE:LINE)
  --all S                listen S seconds for announcements, then every device heard
  --match TEXT           with --all: devices whose name contains TEXT
  --match-re REGEX       with --all: devices whose name matches REGEX
  --device-nos FILE      with --way mqtt: device numbers, one a line; one broker
                         connection serves them all
  --jobs N               devices served at once (default 64; update 4)
  --stop-after K         start no new device once K have failed
  Output: one JSON object a line on stdout as each device finishes, with "target"
  ("port" too when the list gave one), "ok" and "reply" (the reply object) or "error";
  a device that refuses (its reply has result 0) is "ok":false with its "error" and the
  reply. A summary on stderr, and progress when stderr is a terminal. Exit status: 0 all
  answered; 1 some failed (the others were still served); 2 usage error or bad target
  line (nothing sent); 3 the broker or the discovery port could not be reached
  (nothing sent); 130 or 143 a rollout stopped by Ctrl-C or SIGTERM (no other device
  started; the transfers under way end after their current chunk).

  update FILE          a rollout: each device is asked its software version, updated,
                       then asked again until it reports another version (at most 120 s);
                       the summary lists the devices that failed
  backup FILE          system and network information of every target (--host, or a
                       target list) in one JSON file, replaced atomically, mode 0600.
                       SECRETS: the file holds the cloud services' app keys in clear (the
                       devices report them); it never holds the Wi-Fi password (no
                       device reports it). Keep it like a password file.
  restore FILE [--by-name] [--with-network] [--dry-run]
                       applies name, print mode, restart period, receive time-out, USB
                       port mapping and remote parameters from FILE to the device at
                       each entry's address (--port as usual), or with --by-name to the
                       target (--hosts, --all, --device-nos) that answers to the entry's
                       name; each reply is checked. --with-network also sets eth0
                       addressing and MAC. Wi-Fi is never restored (no password).
                       --dry-run prints the commands instead (app keys shown as "***");
                       with --by-name the targets are still asked their names.
)";

namespace {

bool parse_count(const std::string& text, int low, int high, int& out) {
    int32_t v = 0;
    if (!parse_int32(text, v) || v < low || v > high) return false;
    out = v;
    return true;
}

// Seconds as a decimal ("2", "0.5"), more than 0 and at most a day, in milliseconds.
bool parse_seconds_ms(const std::string& text, int& ms) {
    double s = 0;
    if (!parse_seconds(text, s) || s <= 0 || s > 86400) return false;
    ms = static_cast<int>(std::lround(s * 1000));
    return ms > 0;
}

}  // namespace

bool parse_fleet_option(const std::vector<std::string>& argv, size_t& i, FleetOptions& f,
                        std::string& error) {
    const std::string& a = argv[i];
    if (parse_restore_flag(a, f)) return true;
    const bool known = a == "--hosts" || a == "--all" || a == "--match" || a == "--match-re" ||
                       a == "--device-nos" || a == "--jobs" || a == "--stop-after";
    if (!known) return false;
    if (i + 1 >= argv.size()) {
        error = a + " needs a value";
        return false;
    }
    const std::string& v = argv[++i];
    int n = 0;
    if (a == "--hosts") {
        f.hostsFile = v;
    } else if (a == "--device-nos") {
        f.deviceNosFile = v;
    } else if (a == "--match") {
        f.match = v;
    } else if (a == "--match-re") {
        f.matchRe = v;
    } else if (a == "--all") {
        if (!parse_seconds_ms(v, n)) {
            error = "--all must be a number of seconds, more than 0 and at most 86400";
            return false;
        }
        f.allMs = n;
    } else if (a == "--jobs") {
        if (!parse_count(v, 1, 1024, n)) {
            error = "--jobs must be a number from 1 to 1024";
            return false;
        }
        f.jobs = n;
    } else {
        if (!parse_count(v, 1, 1000000000, n)) {
            error = "--stop-after must be a positive number";
            return false;
        }
        f.stopAfter = n;
    }
    if ((a == "--hosts" || a == "--device-nos") && v.empty()) {
        error = a + " needs a file name";
        return false;
    }
    return true;
}

bool parse_restore_flag(const std::string& arg, FleetOptions& f) {
    if (arg == "--by-name") return f.byName = true;
    if (arg == "--with-network") return f.withNetwork = true;
    if (arg == "--dry-run") return f.dryRun = true;
    return false;
}

bool is_fleet_run(const CliOptions& o) {
    const CommandRow* row = find_command(o.command);
    return o.fleet.hasTargetList() || (row && row->alwaysFleet());
}

bool check_fleet_options(const CliOptions& o, std::string& error) {
    const FleetOptions& f = o.fleet;
    const int lists = !f.hostsFile.empty() + f.allMs.has_value() + !f.deviceNosFile.empty();
    const CommandRow* row = find_command(o.command);
    const auto kind = [row](CommandKind k) { return row && row->kind == k; };
    const bool restore = kind(CommandKind::Restore);
    const auto fail = [&error](const std::string& why) {
        error = why;
        return false;
    };

    if (row && !row->runsOnMany()) {
        if (lists || f.jobs || f.stopAfter || !f.match.empty() || !f.matchRe.empty()) {
            return fail("discover takes no targets; it lists the devices heard");
        }
        return true;
    }
    if (lists > 1) return fail("give one of --hosts, --all and --device-nos");
    if (!f.match.empty() || !f.matchRe.empty()) {
        if (!f.allMs) return fail("--match and --match-re choose among the devices --all hears");
        if (!f.matchRe.empty()) {
            const QRegularExpression re(QString::fromLocal8Bit(f.matchRe.c_str()));
            if (!re.isValid()) {
                return fail("--match-re: " + re.errorString().toStdString() + " at offset " +
                            std::to_string(re.patternErrorOffset()));
            }
        }
    }
    if ((f.byName || f.withNetwork || f.dryRun) && !restore) {
        return fail("--by-name, --with-network and --dry-run belong to restore");
    }
    if (!is_fleet_run(o)) {
        if (f.jobs || f.stopAfter) {
            return fail("--jobs and --stop-after need targets: --hosts, --all or --device-nos");
        }
        return true;
    }

    if (o.way == Way::Usb) return fail("--way usb reaches one device; many go over net or mqtt");
    if (!f.deviceNosFile.empty() && o.way != Way::Mqtt) {
        return fail("--device-nos names devices on the broker: add --way mqtt");
    }
    if ((!f.hostsFile.empty() || f.allMs) && o.way != Way::Net) {
        return fail("--hosts and --all name devices on the network: use --way net");
    }
    const bool single = !o.host.empty() || !o.deviceNo.empty();
    if (lists && single) return fail("give either --host/--device-no or a target list, not both");
    if (kind(CommandKind::Update) && o.way == Way::Mqtt) {
        return fail("MQTT cannot carry firmware; use --way net");
    }
    if (restore) {
        if (f.byName && !lists) {
            return fail("restore --by-name needs targets: --hosts, --all or --device-nos");
        }
        if (!f.byName && (lists || single)) {
            return fail(
                "restore sends each entry to the address it names; targets go with "
                "--by-name");
        }
    } else if (!lists && !single) {
        return fail(o.way == Way::Mqtt ? "--device-no or --device-nos is needed for --way mqtt"
                                       : "--host, --hosts or --all is needed for --way net");
    }
    if (row && row->readsStdin(o.args) && (f.hostsFile == "-" || f.deviceNosFile == "-")) {
        return fail("stdin cannot carry both the targets and the values given as \"-\"");
    }
    return true;
}
