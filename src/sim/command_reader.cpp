// SPDX-License-Identifier: Apache-2.0
#include "command_reader.h"

#include <algorithm>

CommandReader::Status CommandReader::feed(const char* data, size_t n, size_t& consumed) {
    consumed = 0;
    if (status_ != Status::NeedMore) return status_;
    while (true) {
        switch (check_packet(buffer_.data(), buffer_.size(), kCommandStart)) {
            case PacketCheck::Complete:
                json_ = buffer_.substr(kHeadSize);
                return status_ = Status::Complete;
            case PacketCheck::NeedMore:
                break;
            case PacketCheck::BadStart:
                return refuse("bad start mark");
            case PacketCheck::TooLong:
                return refuse("command too long");
            case PacketCheck::BadCrc:
                return refuse("bad checksum");
        }
        if (consumed == n) return status_;
        // Up to the header first, then up to the end of the text it announces; what
        // follows is not the command's.
        const size_t whole = buffer_.size() < static_cast<size_t>(kHeadSize)
                                 ? kHeadSize
                                 : kHeadSize + read_head(buffer_.data()).size;
        const size_t take = std::min(n - consumed, whole - buffer_.size());
        buffer_.append(data + consumed, take);
        consumed += take;
    }
}

CommandReader::Status CommandReader::refuse(const char* why) {
    error_ = why;
    return status_ = Status::Malformed;
}

size_t FirmwareReceiver::take(const char* data, size_t n) {
    const size_t want = std::min<size_t>(n, expected_ - received_);
    sum_ += static_cast<uint32_t>(get_crc(data, static_cast<int32_t>(want)));
    received_ += static_cast<uint32_t>(want);
    return want;
}
