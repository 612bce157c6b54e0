# SPDX-License-Identifier: Apache-2.0
# Shared start of the benchmark scripts (sourced): the Release build they measure (made in
# BUILD when missing), the raw client, a work folder and an absent settings file.
# Sets ROOT, BUILD, SIM, CTL, CLIENT, WORK and CONFIG; on exit the processes listed in PIDS
# are stopped and WORK is removed. Defines median (of the numbers on stdin).

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}

if [ ! -x "$BUILD/src/sim/ondra-sim" ] || [ ! -x "$BUILD/src/cli/ondractl" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDRA_BUILD_GUI=OFF >/dev/null
    ninja -C "$BUILD" -j2 ondra-sim ondractl >/dev/null
fi
SIM=$BUILD/src/sim/ondra-sim
CTL=$BUILD/src/cli/ondractl
CLIENT=$BUILD/sim_bench_client
if [ ! -x "$CLIENT" ] || [ "$ROOT/bench/sim/sim_bench_client.cpp" -nt "$CLIENT" ]; then
    c++ -O2 -std=c++20 -pthread -I"$ROOT/src" "$ROOT/bench/sim/sim_bench_client.cpp" \
        "$ROOT/src/protocol/packet.cpp" "$ROOT/src/sim/device_addresses.cpp" -o "$CLIENT"
fi

WORK=$(mktemp -d)
CONFIG=$WORK/config.ini # absent: ondractl uses its defaults
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }
