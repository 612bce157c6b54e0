// SPDX-License-Identifier: Apache-2.0
#pragma once

// The floor of a firmware update over TCP, written with nothing but POSIX calls: read the
// file once for its byte sum, announce it (an 8-byte header and the set_update text), read
// the answer, send the file again in 1 MiB blocks straight from a reused buffer, wait the
// protocol's 100 ms, read the final reply. What any program must at least do to send the
// bytes it announced; our update is measured against it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace floor_update {

// The widest byte sum the processor runs, as a careful C program would write it.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint32_t sum_bytes_avx2(const uint8_t* p, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a0 = zero, a1 = zero;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        a0 = _mm256_add_epi64(
            a0, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), zero));
        a1 = _mm256_add_epi64(
            a1, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)),
                                zero));
    }
    uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(a0, a1));
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) sum += p[i];
    return static_cast<uint32_t>(sum);
}
#endif

inline uint32_t sum_bytes(const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return sum_bytes_avx2(p, n);
#endif
    uint64_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        acc = _mm_add_epi64(acc,
                            _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                         _mm_setzero_si128()));
    uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
    sum = lanes[0] + lanes[1];
#endif
    for (; i < n; ++i) sum += p[i];
    return static_cast<uint32_t>(sum);
}

inline bool send_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// 0 when the device's final reply came; otherwise says what failed on stderr.
inline int run(const char* host, int port, const char* path) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::perror(path), 1;
    std::vector<uint8_t> buf(size_t{1} << 20);
    uint32_t crc = 0;
    long long size = 0;
    for (ssize_t n; (n = ::read(file, buf.data(), buf.size())) > 0;) {
        crc += sum_bytes(buf.data(), static_cast<size_t>(n));
        size += n;
    }
    const char* slash = std::strrchr(path, '/');
    const std::string json = std::string(R"({"cmd":"set_update","filename":")") +
                             (slash ? slash + 1 : path) + R"(","filesize":")" +
                             std::to_string(size) + R"(","crc":")" +
                             std::to_string(static_cast<int32_t>(crc)) + "\"}";
    uint8_t head[8] = {0x55, 0xAA, static_cast<uint8_t>(json.size()),
                       static_cast<uint8_t>(json.size() >> 8)};
    const uint32_t jsonSum = sum_bytes(reinterpret_cast<const uint8_t*>(json.data()), json.size());
    std::memcpy(head + 4, &jsonSum, 4);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return std::perror("connect"), 1;
    std::string packet(reinterpret_cast<char*>(head), 8);
    packet += json;
    send_all(fd, reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
    char reply[4096];
    const ssize_t answer = ::recv(fd, reply, sizeof reply - 1, 0);
    if (answer <= 8) return std::fputs("no answer\n", stderr), 1;
    reply[answer] = '\0';
    if (!std::strstr(reply + 8, R"("result":"1")")) return std::fputs("not accepted\n", stderr), 1;

    ::lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(file, buf.data(), buf.size())) > 0;) {
        if (!send_all(fd, buf.data(), static_cast<size_t>(n))) return std::perror("send"), 1;
    }
    ::usleep(100 * 1000);
    const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    ::close(file);
    return got > 0 ? 0 : (std::fputs("no final reply\n", stderr), 1);
}

}  // namespace floor_update
