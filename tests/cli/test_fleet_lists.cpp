// SPDX-License-Identifier: Apache-2.0
// Target lists and the options of fleet runs, as parsed.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli_options.h"
#include "fleet/restore_plan.h"
#include "fleet/target_list.h"
#include "fleet_support.h"

namespace {

std::string labels(const std::vector<FleetTarget>& targets) {
    std::string out;
    for (const FleetTarget& t : targets) {
        // Appended piece by piece: GCC 12 -O3 warns falsely (-Wrestrict) on ":" + text.
        out += t.label();
        if (t.port) out.append(":").append(std::to_string(t.port));
        out += ' ';
    }
    return out;
}

}  // namespace

TEST(FleetLists, HostsSkipCommentsBlanksAndRepeats) {
    std::istringstream in(
        "# printers on floor 2\n"
        "127.0.0.5\n"
        "\n"
        "  127.0.0.6:5100   # the one by the door\n"
        "printer-7.example\t\r\n"
        "127.0.0.5\n"
        "127.0.0.5:5100\n");
    std::vector<FleetTarget> targets;
    std::string error;
    // "hosts" is the name that error messages start with, as in "hosts:2: ...". The call returns
    // false and sets error when a line is refused.
    ASSERT_TRUE(read_host_list(in, "hosts", targets, error)) << error;
    EXPECT_EQ(labels(targets), "127.0.0.5 127.0.0.6:5100 printer-7.example 127.0.0.5:5100 ");
}

TEST(FleetLists, ABadLineIsNamedByItsNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"127.0.0.1\n127.0.0.2:70000\n", "hosts:2: the port must be a number from 1 to 65535"},
        {"127.0.0.1\n\n127.0.0.1:\n", "hosts:3: the port must be a number from 1 to 65535"},
        {"# x\n127.0.0.256\n", "hosts:2: not an IPv4 address or host name"},
        {"127.0.0\n", "hosts:1: not an IPv4 address or host name"},
        {"two words\n", "hosts:1: not an IPv4 address or host name"},
        {"-leading.dash\n", "hosts:1: not an IPv4 address or host name"},
        {"127.0.0.1:12ab\n", "hosts:1: the port must be a number from 1 to 65535"},
        // Forms the resolver reads otherwise than they look (octal, hexadecimal, short).
        {"010.0.0.1\n", "hosts:1: not an IPv4 address or host name"},
        {"127.0.0.01\n", "hosts:1: not an IPv4 address or host name"},
        {"0x7f.1\n", "hosts:1: not an IPv4 address or host name"},
        {"0x7f000001\n", "hosts:1: not an IPv4 address or host name"},
        // Binary garbage: a line without end is refused after 1024 bytes, not read whole.
        {"127.0.0.1\n\x7f"
         "ELF\x02\x01\x01\n",
         "hosts:2: not an IPv4 address or host name"},
    };
    // Each case gets a fresh stream, target list and error, so one case's result cannot leak into
    // the next.
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        std::vector<FleetTarget> targets;
        std::string error;
        EXPECT_FALSE(read_host_list(in, "hosts", targets, error)) << c.text;
        // rfind(text, 0) == 0 holds only when error begins with the expected text, so more may
        // follow it, such as the quoted line.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// Refused lines must not make the read or the message grow with the input.
TEST(FleetLists, LongLinesAndLongListsStayBounded) {
    std::vector<FleetTarget> targets;
    std::string error;
    std::istringstream garbage("127.0.0.1\n" + std::string(10 << 20, '\x01'));
    EXPECT_FALSE(read_host_list(garbage, "hosts", targets, error));
    EXPECT_EQ(error.rfind("hosts:2: longer than 1024 bytes: \"", 0), 0u) << error.substr(0, 80);
    // Under 200 bytes in all, so only a short piece of the 10 MB line may be quoted.
    EXPECT_LT(error.size(), 200u) << "the message shows a short part of the line";

    // A long comment is still a comment.
    std::istringstream comment("# " + std::string(5000, 'x') + "\n127.0.0.1\n");
    // Cleared so the check below sees only what this read gives, not anything the refused read
    // left behind.
    targets.clear();
    // The 5000-byte comment passes even though a host line over 1024 bytes would be refused.
    ASSERT_TRUE(read_host_list(comment, "hosts", targets, error)) << error;
    EXPECT_EQ(labels(targets), "127.0.0.1 ");

    // 100,000 lines: every one read, repeats kept once.
    std::string many;
    // Address i is 127.(i / 65536).(i / 256 % 256).(i % 256), so all 100,000 addresses are
    // distinct. The last, i = 99999, gives 99999 / 65536 = 1, 390 % 256 = 134 and 99999 % 256 =
    // 159, that is 127.1.134.159.
    for (int i = 0; i < 100000; ++i) {
        many += "127." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + "\n";
    }
    // The list appears twice: 200,000 lines give 100,000 targets. The last target is still i =
    // 99999, so order of first appearance is kept.
    std::istringstream big(many + many);
    targets.clear();
    ASSERT_TRUE(read_host_list(big, "hosts", targets, error)) << error;
    ASSERT_EQ(targets.size(), 100000u);
    EXPECT_EQ(targets.back().address, "127.1.134.159");
}

// Device numbers may hold "/", as "site-a/PS2" shows. "+" is an MQTT wildcard and is refused with
// the line quoted. A "#" still starts a comment here.
TEST(FleetLists, DeviceNumbersMustBeTopics) {
    std::istringstream good("PS00000001\nsite-a/PS2  # a second site\n");
    std::vector<FleetTarget> targets;
    std::string error;
    ASSERT_TRUE(read_device_no_list(good, "nos", targets, error)) << error;
    EXPECT_EQ(labels(targets), "PS00000001 site-a/PS2 ");

    std::istringstream wild("PS1\nPS+\n");
    targets.clear();
    EXPECT_FALSE(read_device_no_list(wild, "nos", targets, error));
    EXPECT_EQ(error, "nos:2: cannot be used as an MQTT topic: \"PS+\"");
}

// Files people edit by hand may start with the byte-order mark a Windows editor writes:
// one leading mark is skipped; anywhere else it is what it was.
TEST(FleetLists, ALeadingByteOrderMarkIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string backup =
        R"({"tool":"ondractl","devices":[{"target":"127.0.0.1","system":{"name":"x"}}]})";
    // Backup runs through read_backup on a file rather than a stream, so the loop below treats it
    // apart from the two list kinds.
    enum Kind { Hosts, DeviceNos, Backup };
    const struct {
        Kind kind;
        std::string text;
        // On success, the exact labels of everything read. On failure, a piece that must occur
        // somewhere in the error, not necessarily at its start.
        const char* result;  // the labels read, or a piece of the error
    } cases[] = {
        {Hosts, bom + "127.0.0.5\n127.0.0.6:5100\n", "127.0.0.5 127.0.0.6:5100 "},
        {Hosts, bom + "# floor 2\r\n127.0.0.5\r\n", "127.0.0.5 "},
        {DeviceNos, bom + "12345\n67890\n", "12345 67890 "},
        {Backup, bom + backup, "127.0.0.1 "},
        {Hosts, "127.0.0.5\n" + bom + "127.0.0.6\n", "hosts:2: not an IPv4 address"},
        {Hosts, bom + bom + "127.0.0.5\n", "hosts:1: not an IPv4 address"},
        {Hosts, " " + bom + "127.0.0.5\n", "hosts:1: not an IPv4 address"},
        {Backup, bom + bom + backup, "is not a backup of ondractl"},
        {Backup, "{" + bom + backup.substr(1), "is not a backup of ondractl"},
    };
    // Used only for file(), whose returned path read_backup is given.
    FleetCtl files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<FleetTarget> targets;
        std::string error;
        bool ok = false;
        if (c.kind == Backup) {
            const QString path = files.file("b.json", QByteArray::fromStdString(c.text));
            std::vector<BackupEntry> entries;
            ok = read_backup(path.toStdString(), false, CodePage{}, entries, error);
            // Each entry's target is gathered so backups are checked with the same labels() as the
            // lists.
            for (const BackupEntry& e : entries) targets.push_back(e.target);
        } else {
            std::istringstream in(c.text);
            ok = c.kind == Hosts ? read_host_list(in, "hosts", targets, error)
                                 : read_device_no_list(in, "nos", targets, error);
        }
        // ok decides which meaning the row's result has; a row expecting an error that is read
        // without one fails on the labels.
        if (ok) {
            EXPECT_EQ(labels(targets), c.result);
        } else {
            EXPECT_NE(error.find(c.result), std::string::npos) << error;
        }
    }
}

// Accepted combinations. "-" is kept as the host file's name as given. "--all 1.5" is read as 1500
// in allMs. The restore flags may follow its file name. A single --host is not a fleet run.
TEST(FleetOptions, AcceptedCombinations) {
    CliOptions o;
    std::string error;
    ASSERT_TRUE(parse_cli({"--hosts", "-", "--jobs", "8", "--port", "5100", "info"}, o, error))
        << error;
    EXPECT_EQ(o.fleet.hostsFile, "-");
    EXPECT_EQ(o.fleet.jobs, 8);
    EXPECT_TRUE(is_fleet_run(o));

    CliOptions all;
    ASSERT_TRUE(parse_cli({"--all", "1.5", "--match-re", "^PS-", "reboot"}, all, error)) << error;
    EXPECT_EQ(all.fleet.allMs, 1500);

    CliOptions restore;
    ASSERT_TRUE(parse_cli({"restore", "b.json", "--dry-run", "--with-network"}, restore, error))
        << error;
    EXPECT_TRUE(restore.fleet.dryRun && restore.fleet.withNetwork);
    EXPECT_EQ(restore.args, std::vector<std::string>{"b.json"});

    CliOptions single;
    ASSERT_TRUE(parse_cli({"--host", "h", "info"}, single, error)) << error;
    EXPECT_FALSE(is_fleet_run(single)) << "one device keeps its own path";
}

// Each argument list must make parse_cli fail and leave a non-empty message. The comment on each
// row names the rule it breaks.
TEST(FleetOptions, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--hosts", "a", "--all", "2", "info"},                       // two target lists
        {"--hosts", "a", "--host", "h", "info"},                      // list and one device
        {"--device-nos", "n", "info"},                                // device numbers need mqtt
        {"--way", "mqtt", "--hosts", "a", "info"},                    // addresses need net
        {"--way", "usb", "--hosts", "a", "info"},                     // usb is one device
        {"--match", "PS", "--hosts", "a", "info"},                    // --match needs --all
        {"--all", "2", "--match-re", "(", "info"},                    // bad expression
        {"--all", "0", "info"},                                       // no time to listen
        {"--hosts", "a", "--jobs", "0", "info"},                      // no worker
        {"--host", "h", "--jobs", "4", "info"},                       // --jobs needs a list
        {"--hosts", "a", "discover"},                                 // discover takes no targets
        {"--way", "mqtt", "--device-nos", "n", "update", "f.bin"},    // no firmware over mqtt
        {"--hosts", "a", "restore", "b.json"},                        // targets only --by-name
        {"restore", "b.json", "--by-name"},                           // --by-name needs targets
        {"--hosts", "a", "--dry-run", "info"},                        // restore's flag
        {"backup", "b.json"},                                         // backup needs targets
        {"--hosts", "-", "set-wlan", "s", "-", "1", "", "", "", ""},  // stdin twice
        {"--way", "mqtt", "--device-nos", "-", "set-remote", "a", "-", "n", "u", "b", "k", "m",
         "v"},  // stdin twice, the cloud keys
        {"--way", "mqtt", "--device-nos", "n", "--broker", "::1:1883", "info"},  // brackets
    };
    for (const auto& args : cases) {
        CliOptions o;
        std::string error;
        std::string line;
        // Joined with spaces only to show which case failed.
        for (const auto& a : args) line += a + ' ';
        EXPECT_FALSE(parse_cli(args, o, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}
