#include "command_reader.h"

#include <algorithm>

CommandReader::Status CommandReader::feed(const char* data, size_t n, size_t& consumed) {
    consumed = 0;
    if (status_ != Status::NeedMore) return status_;

    if (buffer_.size() < static_cast<size_t>(kHeadSize)) {
        const size_t want = std::min(n, kHeadSize - buffer_.size());
        buffer_.append(data, want);
        consumed += want;
        if (buffer_.size() < static_cast<size_t>(kHeadSize)) return status_;
        const THead head = read_head(buffer_.data());
        if (head.start != kCommandStart) {
            error_ = "bad start mark";
            return status_ = Status::Malformed;
        }
        if (head.size > kMaxJsonSize) {
            error_ = "command too long";
            return status_ = Status::Malformed;
        }
    }

    const THead head = read_head(buffer_.data());
    const size_t total = kHeadSize + head.size;
    const size_t want = std::min(n - consumed, total - buffer_.size());
    buffer_.append(data + consumed, want);
    consumed += want;
    if (buffer_.size() < total) return status_;

    json_ = buffer_.substr(kHeadSize);
    const auto sum = static_cast<uint32_t>(get_crc(json_.data(), static_cast<int32_t>(head.size)));
    if (sum != head.crc) {
        error_ = "bad checksum";
        return status_ = Status::Malformed;
    }
    return status_ = Status::Complete;
}

size_t FirmwareReceiver::take(const char* data, size_t n) {
    const size_t want = std::min<size_t>(n, expected_ - received_);
    sum_ += static_cast<uint32_t>(get_crc(data, static_cast<int32_t>(want)));
    received_ += static_cast<uint32_t>(want);
    return want;
}
