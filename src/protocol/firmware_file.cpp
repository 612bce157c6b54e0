// SPDX-License-Identifier: Apache-2.0
#include "protocol/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Opens `path` for reading and checks that it can be a firmware file; -1 with `error`.
int open_regular(const std::string& path, int64_t& size, std::string& error) {
    // Non-blocking, so that a FIFO does not hold us until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot open", path);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = systemError("cannot read", path);
    } else if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
    } else if (st.st_size > INT32_MAX) {
        error = path + " is too large for a firmware file (" + std::to_string(st.st_size) +
                " bytes; at most " + std::to_string(INT32_MAX) + ")";
    } else {
        size = st.st_size;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return fd;
    }
    ::close(fd);
    return -1;
}

// Fills `buf` with up to `want` bytes; fewer only at the end of the file. -1 on an error.
ssize_t read_full(int fd, uint8_t* buf, size_t want) {
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

#if defined(__x86_64__)
// Thirty-two bytes a step in two independent sums: about three times the sixteen-byte loop
// on a block that sits in the cache, which is where the send pass sums it.
__attribute__((target("avx2"))) uint32_t byte_sum_avx2(const uint8_t* p, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero;
    __m256i a1 = zero;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        a0 = _mm256_add_epi64(a0, _mm256_sad_epu8(_mm256_loadu_si256(v), zero));
        a1 = _mm256_add_epi64(a1, _mm256_sad_epu8(_mm256_loadu_si256(v + 1), zero));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(a0, a1));
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) sum += p[i];
    return static_cast<uint32_t>(sum);
}
#endif

uint32_t byte_sum_narrow(const uint8_t* p, size_t n) {
    uint64_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    sum = lanes[0] + lanes[1];
#endif
    for (; i < n; ++i) sum += p[i];
    return static_cast<uint32_t>(sum);
}

}  // namespace

// The send pass sums every block again, which must cost little beside the copy into the
// socket: the widest loop this processor runs.
uint32_t byte_sum(const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return byte_sum_avx2(p, n);
#endif
    return byte_sum_narrow(p, n);
}

uint8_t* FirmwareBlock::data() {
    if (!bytes_) bytes_.reset(new uint8_t[kSize]);  // not zeroed: every byte is read into first
    return bytes_.get();
}

bool read_firmware_info(const std::string& path, FirmwareInfo& info, std::string& error) {
    FirmwareBlock block;
    return read_firmware_info(path, info, error, block);
}

bool read_firmware_info(const std::string& path, FirmwareInfo& info, std::string& error,
                        FirmwareBlock& block) {
    int64_t size = 0;
    const int fd = open_regular(path, size, error);
    if (fd < 0) return false;
    uint8_t* const buf = block.data();
    uint32_t sum = 0;
    int64_t total = 0;
    for (;;) {
        const ssize_t n = read_full(fd, buf, FirmwareBlock::kSize);
        if (n < 0) {
            error = systemError("cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        total += n;
        if (total > INT32_MAX) {
            error = path + " grew too large for a firmware file while it was read";
            ::close(fd);
            return false;
        }
        sum += byte_sum(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    info.path = path;
    const auto slash = path.rfind('/');
    info.name = slash == std::string::npos ? path : path.substr(slash + 1);
    info.size = total;  // what was read, which is what will be compared on sending
    info.crc = static_cast<int32_t>(sum);
    return true;
}

FirmwareReader::FirmwareReader(const FirmwareInfo& info, FirmwareBlock* block)
    : info_(info), buf_((block ? *block : ownBlock_).data()) {}

FirmwareReader::~FirmwareReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool FirmwareReader::open(std::string& error) {
    int64_t size = 0;
    fd_ = open_regular(info_.path, size, error);
    if (fd_ < 0) return false;
    handedOut_ = 0;
    sum_ = 0;
    return true;
}

bool FirmwareReader::fail(const std::string& why, bool changed) {
    error_ = why;
    changed_ = changed;
    return false;
}

bool FirmwareReader::next(const uint8_t*& data, size_t& n) {
    n = 0;
    if (fd_ < 0) return fail("the file is not open", false);
    const int64_t left = info_.size - handedOut_;
    if (left <= 0) return true;
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, kBlockSize));
    const ssize_t got = read_full(fd_, buf_, want);
    if (got < 0) return fail(systemError("cannot read", info_.path), false);
    if (static_cast<size_t>(got) < want)
        return fail(info_.path + " became shorter while it was sent", true);
    sum_ += byte_sum(buf_, want);
    if (left == static_cast<int64_t>(want)) {
        // The last block: only when the whole file is the one announced.
        uint8_t extra = 0;
        if (read_full(fd_, &extra, 1) != 0)
            return fail(info_.path + " became longer while it was sent", true);
        if (static_cast<int32_t>(sum_) != info_.crc)
            return fail(info_.path + " changed while it was sent (byte sum " +
                            std::to_string(static_cast<int32_t>(sum_)) + ", announced " +
                            std::to_string(info_.crc) + ")",
                        true);
    }
    handedOut_ += static_cast<int64_t>(want);
    data = buf_;
    n = want;
    return true;
}
