// SPDX-License-Identifier: Apache-2.0
#include "fault_plan.h"

#include <algorithm>

#include "protocol/packet.h"

namespace {
constexpr size_t kSplitFirstPiece = 10;  // the header and two bytes of text
constexpr size_t kOversizeExtra = 16;
const std::string kGarbageReply = "this is not JSON }{";
}  // namespace

ReplyPlan plan_reply(FaultMode mode, const FaultTiming& timing, const std::string& reply,
                     AfterReply after) {
    ReplyPlan plan;
    plan.after = after;
    const std::string framed = frame_packet(kCommandStart, reply);
    switch (mode) {
        case FaultMode::None:
            plan.pieces.push_back({framed, 0});
            break;
        case FaultMode::Silent:
            if (after != AfterReply::Reboot) plan.after = AfterReply::Hold;
            break;
        case FaultMode::Slow:
            plan.pieces.push_back({framed, timing.slowMs});
            break;
        case FaultMode::Split:
            plan.pieces.push_back({framed.substr(0, kSplitFirstPiece), 0});
            plan.pieces.push_back({framed.substr(kSplitFirstPiece), timing.splitMs});
            break;
        case FaultMode::Close:
            if (after != AfterReply::Reboot) plan.after = AfterReply::Close;
            break;
        case FaultMode::Oversize: {
            // The one place that writes a header by hand: it must lie about the size.
            std::string bytes = framed;
            THead head = read_head(bytes.data());
            head.size =
                static_cast<uint16_t>(std::min<size_t>(reply.size() + kOversizeExtra, 0xFFFF));
            write_head(bytes.data(), head);
            plan.pieces.push_back({bytes, 0});
            break;
        }
        case FaultMode::Garbage:
            plan.pieces.push_back({frame_packet(kCommandStart, kGarbageReply), 0});
            break;
    }
    return plan;
}
