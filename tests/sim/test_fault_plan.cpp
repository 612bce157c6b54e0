// SPDX-License-Identifier: Apache-2.0
// The fault plan: the bytes of one reply under each fault mode, and what follows them.

#include <gtest/gtest.h>

#include "sim/fault_plan.h"
#include "support/tcp_peer.h"

namespace {

// The reply every case plans for; its 14 bytes are the size that the header in kFramed announces,
// and every expected piece below is cut from it.
const std::string kReply = R"({"result":"1"})";
const std::string kFramed = hexBytes("55 AA 0E 00 8A 04 00 00") + kReply;

// One row of the table: mode and after go into plan_reply, while pieces and then are what it must
// give back.
struct PlanCase {
    const char* name;
    FaultMode mode;
    AfterReply after;
    std::vector<ReplyPlan::Piece> pieces;
    AfterReply then;
};

// Prints each piece as its delay and decoded packet, so a failing case shows both plans in full;
// an empty list prints as nothing, which is what Silent and Close expect.
std::string shown(const std::vector<ReplyPlan::Piece>& pieces) {
    std::string out;
    for (const auto& p : pieces) {
        out += "  after " + std::to_string(p.delayMs) + " ms: " + decodedPacket(p.bytes) + "\n";
    }
    return out.empty() ? "  nothing\n" : out;
}

}  // namespace

TEST(FaultPlan, EachModeBendsTheReplyItsOwnWay) {
    // The cases read the first value as the slow delay, 800 ms on the whole reply, and the second
    // as the gap before a split reply's second piece, 300 ms.
    const FaultTiming timing{800, 300};
    const PlanCase cases[] = {
        {"none", FaultMode::None, AfterReply::Finish, {{kFramed, 0}}, AfterReply::Finish},
        {"none, firmware next",
         FaultMode::None,
         AfterReply::ReceiveFirmware,
         {{kFramed, 0}},
         AfterReply::ReceiveFirmware},
        {"slow", FaultMode::Slow, AfterReply::Finish, {{kFramed, 800}}, AfterReply::Finish},
        {"split after the header and two bytes",
         FaultMode::Split,
         AfterReply::Finish,
         {{hexBytes("55 AA 0E 00 8A 04 00 00") + R"({")", 0}, {R"(result":"1"})", 300}},
         AfterReply::Finish},
        {"oversize announces 16 more bytes",
         FaultMode::Oversize,
         AfterReply::Finish,
         {{hexBytes("55 AA 1E 00 8A 04 00 00") + kReply, 0}},
         AfterReply::Finish},
        {"garbage",
         FaultMode::Garbage,
         AfterReply::Finish,
         {{hexBytes("55 AA 13 00 97 06 00 00") + "this is not JSON }{", 0}},
         AfterReply::Finish},
        {"silent holds", FaultMode::Silent, AfterReply::Finish, {}, AfterReply::Hold},
        {"close drops", FaultMode::Close, AfterReply::ReceiveFirmware, {}, AfterReply::Close},
        {"silent still reboots", FaultMode::Silent, AfterReply::Reboot, {}, AfterReply::Reboot},
        {"close still reboots", FaultMode::Close, AfterReply::Reboot, {}, AfterReply::Reboot},
    };
    for (const auto& c : cases) {
        const ReplyPlan plan = plan_reply(c.mode, timing, kReply, c.after);
        // Pieces match only on bytes and delay, in order; checking the sizes first keeps the index
        // inside both lists.
        bool same = plan.pieces.size() == c.pieces.size();
        for (size_t i = 0; same && i < c.pieces.size(); ++i) {
            same = plan.pieces[i].bytes == c.pieces[i].bytes &&
                   plan.pieces[i].delayMs == c.pieces[i].delayMs;
        }
        EXPECT_TRUE(same) << c.name << "\nplanned:\n"
                          << shown(plan.pieces) << "expected:\n"
                          << shown(c.pieces);
        EXPECT_EQ(plan.after, c.then) << c.name;
    }
}
