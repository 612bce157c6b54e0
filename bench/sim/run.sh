#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Simulator benchmarks: discovery and query sweeps over many simulated print servers.
#
#   bench/sim/run.sh                     # 1000 and 10000 devices
#   COUNTS="1000" bench/sim/run.sh       # only 1000
#
# Environment: BUILD (a Release build folder; made when missing), COUNTS, PERIODS
# (announcement periods tried for discovery), SAMPLE (devices swept by ondractl when there
# are more, an even sample; the raw floor always sweeps all of them), PARALLEL.
# Only loopback addresses (127.x.y.z) and free ports are used.
set -euo pipefail

COUNTS=${COUNTS:-"1000 10000"}
PERIODS=${PERIODS:-"1 0.25"}
SAMPLE=${SAMPLE:-1000}
PARALLEL=${PARALLEL:-8}
. "$(dirname "$0")/common.sh"

SIM_PID=""
stop_sim() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
        SIM_PID=""
    fi
}
trap 'stop_sim; rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.3f s, %.0f devices/s", s, n / s }'; }
# CPU seconds the simulator has used so far.
sim_cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$SIM_PID/stat"; }

# start_sim N PERIOD: starts the simulator, sets SIM_PID, PORT, FIRST, ANNOUNCE.
start_sim() {
    ANNOUNCE=$("$CLIENT" freeport)
    "$SIM" --count "$1" --port 0 --announce-to "127.0.0.1:$ANNOUNCE" --announce-every "$2" \
        >"$WORK/sim.out" 2>"$WORK/sim.err" &
    SIM_PID=$!
    for _ in $(seq 200); do grep -q listening "$WORK/sim.out" && break; sleep 0.05; done
    read -r _ FIRST_PORT _ <"$WORK/sim.out"
    PORT=${FIRST_PORT##*:}
    FIRST=${FIRST_PORT%:*}
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for N in $COUNTS; do
    echo "== $N devices"
    for PERIOD in $PERIODS; do
        start_sim "$N" "$PERIOD"
        echo "simulator, --announce-every $PERIOD: $(cat "$WORK/sim.out"), RSS $(awk '/VmRSS/ {print $2, $3}' "/proc/$SIM_PID/status")"
        # Discovery, steady state: listeners that start while the devices announce.
        C0=$(sim_cpu)
        "$CLIENT" listen --port "$ANNOUNCE" --expect "$N" --seconds 20 | grep -v ready || true
        C1=$(sim_cpu)
        HEARD=$("$CTL" --config "$CONFIG" discover --seconds 1 --listen-port "$ANNOUNCE" | wc -l)
        echo "ondractl discover --seconds 1: $HEARD of $N devices; simulator CPU while announcing: $(secs "$C0" "$C1") s"
        stop_sim
    done

    start_sim "$N" 1
    K=$((N < SAMPLE ? N : SAMPLE))
    "$CLIENT" addresses --first "$FIRST" --count "$N" --sample "$K" >"$WORK/targets"
    for P in 1 "$PARALLEL"; do
        RAW=$("$CLIENT" sweep --first "$FIRST" --count "$N" --port "$PORT" --parallel "$P")
        echo "$RAW"
        RAW_RATE=$(echo "$RAW" | awk '{ print $9 }')

        T0=$(now)
        xargs -P "$P" -I{} "$CTL" --config "$CONFIG" --host {} --port "$PORT" info \
            <"$WORK/targets" >"$WORK/replies" 2>/dev/null || true
        T1=$(now)
        CTL_S=$(secs "$T0" "$T1")
        FAILED=$((K - $(grep -c '"name"' "$WORK/replies" || true)))
        echo "ondractl info sweep: $K devices, $P parallel, $(rate "$K" "$CTL_S"), $FAILED failed"

        T0=$(now)
        xargs -P "$P" -I{} /bin/true {} <"$WORK/targets"
        T1=$(now)
        echo "process start floor (/bin/true per device): $K devices, $P parallel, $(rate "$K" "$(secs "$T0" "$T1")")"
        awk -v k="$K" -v c="$CTL_S" -v r="$RAW_RATE" \
            'BEGIN { printf "ratio, time per device ondractl/raw floor: %.0f\n", r / (k / c) }'
    done
    stop_sim
done
