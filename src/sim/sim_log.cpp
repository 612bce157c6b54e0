// SPDX-License-Identifier: Apache-2.0
#include "sim_log.h"

#include <unistd.h>

#include <atomic>

namespace {
// Atomic, so it can be switched while other threads are logging.
std::atomic<bool> g_verbose{false};

// Writes straight to standard error, looping over partial writes; an error or a zero-byte write
// drops the rest of the line.
void write_line(const std::string& line) {
    std::string out = "ondra-sim: " + line + "\n";
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}
}  // namespace

void sim_log_error(const std::string& line) {
    write_line(line);
}
void set_sim_verbose(bool on) {
    g_verbose = on;
}
void sim_log_verbose(const std::string& line) {
    if (g_verbose) write_line(line);
}
