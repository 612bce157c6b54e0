// SPDX-License-Identifier: Apache-2.0
// The simulator's command reader, fed the same bytes whole and in pieces (the first byte
// picks the piece length): both must end alike, a complete command must be the text the
// header announces, and nothing past it may be taken.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/packet.h"
#include "sim/command_reader.h"

namespace {

struct Result {
    CommandReader::Status status;
    std::string json;
    size_t consumed = 0;
};

Result feed(const char* p, size_t n, size_t piece) {
    CommandReader reader;
    Result r{CommandReader::Status::NeedMore, {}, 0};
    for (size_t at = 0; at < n; at += piece) {
        const size_t len = std::min(piece, n - at);
        size_t used = 0;
        r.status = reader.feed(p + at, len, used);
        if (used > len) std::abort();
        r.consumed += used;
        if (r.status != CommandReader::Status::NeedMore) break;
    }
    if (r.status == CommandReader::Status::Complete) r.json = reader.json();
    if (r.status == CommandReader::Status::Malformed && reader.error().empty()) std::abort();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 16;
    const auto* p = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    const Result whole = feed(p, n, n == 0 ? 1 : n);
    const Result pieces = feed(p, n, piece);
    if (whole.status != pieces.status || whole.json != pieces.json) std::abort();
    if (whole.status == CommandReader::Status::Complete) {
        const size_t textSize = read_head(p).size;
        if (whole.consumed != kHeadSize + textSize || pieces.consumed != whole.consumed ||
            whole.json != std::string(p + kHeadSize, textSize)) {
            std::abort();
        }
    }
    return 0;
}
