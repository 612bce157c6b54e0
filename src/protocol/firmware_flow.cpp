// SPDX-License-Identifier: Apache-2.0
#include "protocol/firmware_flow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <istream>
#include <streambuf>

namespace {

// Reads a string in place, with the seeking that update_sendfile uses to learn its size.
class StringReadBuf : public std::streambuf {
  public:
    explicit StringReadBuf(const std::string& s) {
        char* b = const_cast<char*>(s.data());
        setg(b, b, b + s.size());
    }

  protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : egptr() - eback();
        return seekpos(pos_type(base + off), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        const off_type at = pos;
        if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + at, egptr());
        return pos;
    }
};

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool load_firmware(const std::string& path, FirmwareImage& image, std::string& error) {
    // Non-blocking, so that a FIFO does not hold us until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot open", path);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = systemError("cannot read", path);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        ::close(fd);
        return false;
    }
    if (st.st_size > INT32_MAX) {
        error = path + " is too large for a firmware file (" + std::to_string(st.st_size) +
                " bytes; at most " + std::to_string(INT32_MAX) + ")";
        ::close(fd);
        return false;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = systemError("cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(INT32_MAX)) {
            error = path + " grew too large for a firmware file while it was read";
            ::close(fd);
            return false;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    image.bytes = std::move(bytes);
    image.crc = get_crc(image.bytes.data(), image.size());
    const auto slash = path.rfind('/');
    image.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

UpdateOutcome run_firmware_update(DeviceSession& session, int32_t way, const FirmwareImage& image,
                                  const std::string& deviceName, const ProgressFn& progress) {
    UpdateOutcome out;
    if (way != 0 && way != 1) {
        out.result = UpdateResult::NotSupported;
        out.reason = "firmware travels over USB or the network only, not through the broker";
        return out;
    }
    if (!session.set_update(way, out.announceReply, deviceName, image.size(), image.crc)) {
        out.result = UpdateResult::LinkNotOpened;
        out.reason = session.outcome().reason;
        return out;
    }
    out.announceVerdict = classify_update_reply(out.announceReply, session.codePage());
    switch (out.announceVerdict) {
        case UpdateVerdict::Accepted:
            break;
        case UpdateVerdict::Refused:
            out.result = UpdateResult::AnnounceRefused;
            out.reason = "the device refused the update";
            if (way == 1) session.links().CloseNet();  // its connection is not needed
            return out;
        case UpdateVerdict::NoAnswer:
        case UpdateVerdict::NotJson:
            out.result = UpdateResult::AnnounceNoAnswer;
            out.reason = out.announceVerdict == UpdateVerdict::NoAnswer
                             ? session.outcome().reason
                             : "the device's answer is not a JSON object with \"result\"";
            if (way == 1) session.links().CloseNet();
            return out;
    }

    StringReadBuf buf(image.bytes);
    std::istream ms(&buf);
    if (!session.update_sendfile(way, out.finalReply, ms, progress)) {
        out.result = UpdateResult::TransferFailed;
        out.reason = session.outcome().reason;
        return out;
    }
    if (session.bytesSent() != image.size() || session.sentSum() != image.crc) {
        out.result = UpdateResult::TransferFailed;
        out.reason = "sent " + std::to_string(session.bytesSent()) + " of " +
                     std::to_string(image.size()) + " bytes";
        return out;
    }
    switch (classify_update_reply(out.finalReply, session.codePage())) {
        case UpdateVerdict::Accepted:
            out.result = UpdateResult::Done;
            break;
        case UpdateVerdict::Refused:
            out.result = UpdateResult::FinalRefused;
            out.reason = "the device reports that the update failed";
            break;
        case UpdateVerdict::NoAnswer:
            out.result = UpdateResult::FinalNoAnswer;
            out.reason = session.outcome().reason;
            break;
        case UpdateVerdict::NotJson:
            out.result = UpdateResult::FinalNoAnswer;
            out.reason = "the device's final answer is not a JSON object with \"result\"";
            break;
    }
    return out;
}
