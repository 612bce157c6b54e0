// SPDX-License-Identifier: Apache-2.0
// The benchmarks' loopback print server as a process of its own, for timing whole
// programs against it: prints its port, then serves until killed. It takes a firmware
// file's bytes as fast as they come and answers at once.
#include <unistd.h>

#include <cstdio>

#include "bench_device.h"

int main() {
    BenchDevice dev;
    std::printf("%d\n", dev.port());
    std::fflush(stdout);
    for (;;) pause();
}
