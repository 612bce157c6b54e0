// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "net_fixture.h"
#include "protocol/version_check.h"

namespace {

using VersionCheckTest = NetFixture;
using Step = std::optional<std::string>;  // a version, or silence
using namespace std::chrono_literals;

// A device asked for its system information again and again: the n-th question gets the
// n-th step of its script (the last step repeats), a reply naming that version or, while
// it restarts, a connection closed without a word.
struct RestartingDevice {
    // One step per question; once the questions outnumber the steps, the last step answers every
    // later one.
    std::vector<Step> script;
    // The count of questions received; the cases compare it after the check to show how many times
    // the check asked.
    std::atomic<int> asked{0};

    void handle(TcpPeer::Conn& c) {
        const std::string head = c.read(8);
        // Fewer than 8 head bytes means the client closed without asking, so nothing is counted
        // for that connection.
        if (head.size() < 8) return;
        const std::string text = c.read(read_head(head.data()).size);
        if (text != R"({"cmd":"get_system_info"})") ADD_FAILURE() << text;
        // The post-increment gives a zero-based n, and std::min clamps it to the last step: with
        // two steps, the fifth question has n = 4 and takes step 1.
        const size_t n = static_cast<size_t>(asked++);
        const Step& step = script[std::min(n, script.size() - 1)];
        // A silent step sends no reply but still closes, so the check sees a closed connection
        // with nothing read.
        if (step) c.send(reply(R"({"name":"PS","software":")" + *step + R"(","runtime":"1s"})"));
        c.close();
    }
};

}  // namespace

// The cases expect the check to keep asking while answers repeat the earlier version; it should
// stop on a different version, on the same version after a silence, or on any version when the
// earlier one is empty. In case one, 1.0 and 1.0 repeat, the silence follows, and 2.0 ends it on
// the fourth question.
TEST_F(VersionCheckTest, EndsAsSoonAsTheDeviceHasShownWhatItRuns) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        std::string before;
        VersionCheckResult result;
        std::string after;
        int asked;  // the check stops here; one more question would mean it waited on
    };
    const Case cases[] = {
        {"old version until the restart, then the new one",
         {"1.0", "1.0", std::nullopt, "2.0"},
         "1.0",
         VersionCheckResult::Changed,
         "2.0",
         4},
        {"new version at once", {"2.0"}, "1.0", VersionCheckResult::Changed, "2.0", 1},
        {"silent, then back with the old version",
         {"1.0", std::nullopt, std::nullopt, "1.0"},
         "1.0",
         VersionCheckResult::Unchanged,
         "1.0",
         4},
        {"earlier version not known",
         {std::nullopt, "2.0"},
         "",
         VersionCheckResult::BeforeUnknown,
         "2.0",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartingDevice dev;
        dev.script = c.script;
        // dev is declared before peer, so it is destroyed after it, and the handler's reference to
        // dev stays valid as long as the peer can call it.
        auto peer = startPeer([&](TcpPeer::Conn& conn) { dev.handle(conn); });
        VersionWait wait;
        wait.limit = 60s;  // never reached: each case ends on what the device says
        wait.pause = 10ms;
        const VersionCheck check = wait_for_new_version(session, Way::Net, c.before, wait);
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.before, c.before);
        EXPECT_EQ(check.after, c.after);
        // An exact count shows the check stopped at the deciding answer and asked nothing more.
        EXPECT_EQ(dev.asked, c.asked);
    }
}

// When no deciding answer comes within the 300 ms limit, the last answer settles the result: a
// steady 1.0 gives Unchanged, while silence at the end gives NotBack with no version.
TEST_F(VersionCheckTest, AtTheEndOfTheTimeTheLastAnswerDecides) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        VersionCheckResult result;
        std::string after;
    };
    const Case cases[] = {
        {"never restarts, keeps its version", {"1.0"}, VersionCheckResult::Unchanged, "1.0"},
        {"never answers", {std::nullopt}, VersionCheckResult::NotBack, ""},
        {"went down and stayed down", {"1.0", std::nullopt}, VersionCheckResult::NotBack, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartingDevice dev;
        dev.script = c.script;
        auto peer = startPeer([&](TcpPeer::Conn& conn) { dev.handle(conn); });
        VersionWait wait;
        wait.limit = 300ms;
        wait.pause = 20ms;
        const VersionCheck check = wait_for_new_version(session, Way::Net, "1.0", wait);
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.after, c.after);
        EXPECT_GE(dev.asked, 2) << "asked again until the time was up";
        if (c.result == VersionCheckResult::NotBack) {
            EXPECT_FALSE(check.reason.empty());
        }
    }
}

// The check is pointed at a port with no listener, so each connection is refused, and the link's
// own error text must reach the reason.
TEST_F(VersionCheckTest, DeviceNotListeningIsNotBackWithTheLinksReason) {
    pointAt(unusedTcpPort());
    VersionWait wait;
    wait.limit = 200ms;
    wait.pause = 20ms;
    const VersionCheck check = wait_for_new_version(session, Way::Net, "1.0", wait);
    EXPECT_EQ(check.result, VersionCheckResult::NotBack);
    EXPECT_NE(check.reason.find("refused"), std::string::npos) << check.reason;
}

// The cancel test turns true once the first question has been answered, and the pause is long.
// Exactly one question shows the check consults it before asking again.
TEST_F(VersionCheckTest, StopsWhenAskedTo) {
    RestartingDevice dev;
    dev.script = {"1.0"};
    auto peer = startPeer([&](TcpPeer::Conn& conn) { dev.handle(conn); });
    VersionWait wait;
    wait.limit = 60s;
    wait.pause = 5s;
    wait.cancelled = [&] { return dev.asked >= 1; };
    const VersionCheck check = wait_for_new_version(session, Way::Net, "1.0", wait);
    EXPECT_EQ(check.result, VersionCheckResult::Cancelled);
    EXPECT_EQ(dev.asked, 1);
}

TEST_F(VersionCheckTest, VersionIsTheSoftwareMemberOfTheSystemInformation) {
    struct Case {
        std::string answer;  // framed as the device frames it; empty: no answer at all
        bool found;
        std::string version;  // or a word of the reason
    };
    const Case cases[] = {
        {R"({"name":"PS","software":"2.4.1"})", true, "2.4.1"},
        {R"({"software":2.5})", true, "2.5"},
        {R"({"name":"PS"})", false, "software"},
        {R"({"software":""})", false, "software"},
        {"[1,2]", false, "JSON"},
        {"", false, "no reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        auto peer = startPeer(
            [&](TcpPeer::Conn& conn) {
                const std::string head = conn.read(8);
                conn.read(read_head(head.data()).size);
                // For the empty answer the peer sends nothing and holds the connection open until
                // the client closes it.
                if (!c.answer.empty()) conn.send(reply(c.answer));
                conn.waitClosed();
            },
            200);
        std::string version, reason;
        EXPECT_EQ(read_software_version(session, Way::Net, version, reason), c.found);
        if (c.found) {
            EXPECT_EQ(version, c.version);
        } else {
            EXPECT_NE(reason.find(c.version), std::string::npos) << reason;
        }
    }
}
