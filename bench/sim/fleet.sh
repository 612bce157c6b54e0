#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fleet benchmarks: one ondractl process sweeping many simulated devices, set against a
# floor measured in the same run at the same concurrency.
#
#   bench/sim/fleet.sh                        # 10000 devices over TCP, 1000 through mosquitto
#   NET_COUNT=2000 MQTT_COUNT=200 bench/sim/fleet.sh
#
# Environment: BUILD (a Release build folder; made when missing), NET_COUNT, MQTT_COUNT,
# JOBS (devices at once, floor and ondractl alike; default 64), ROUNDS (A/B pairs, default 3).
# Only loopback addresses (127.x.y.z) and free ports are used.
set -euo pipefail

NET_COUNT=${NET_COUNT:-10000}
MQTT_COUNT=${MQTT_COUNT:-1000}
JOBS=${JOBS:-64}
ROUNDS=${ROUNDS:-3}
. "$(dirname "$0")/common.sh"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
MQTT_CLIENT=$BUILD/mqtt_bench_client
if [ ! -x "$MQTT_CLIENT" ] || [ "$ROOT/bench/sim/mqtt_bench_client.cpp" -nt "$MQTT_CLIENT" ]; then
    c++ -O2 -std=c++20 -pthread "$ROOT/bench/sim/mqtt_bench_client.cpp" -lmosquitto -o "$MQTT_CLIENT"
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# wait_line FILE: until the simulator says it listens (or fails).
wait_line() { for _ in $(seq 600); do grep -qs 'listening\|ondra-sim:' "$1" && break; sleep 0.05; done; }
# timed OUT_VAR CMD...: runs CMD with stdout discarded; sets OUT_VAR to "seconds maxrss_kb".
timed() {
    local var=$1
    shift
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/ctl.err" || true
    printf -v "$var" '%s' "$(tail -1 "$WORK/time")"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# --- Over TCP: ondractl --hosts against the raw-socket floor of sim_bench_client.
ANNOUNCE=$("$CLIENT" freeport)
"$SIM" --count "$NET_COUNT" --port 0 --announce-to "127.0.0.1:$ANNOUNCE" --announce-every 0 \
    >"$WORK/sim.out" 2>"$WORK/sim.err" &
PIDS+=($!)
wait_line "$WORK/sim.out"
read -r _ FIRST_PORT _ <"$WORK/sim.out"
PORT=${FIRST_PORT##*:}
FIRST=${FIRST_PORT%:*}
"$CLIENT" addresses --first "$FIRST" --count "$NET_COUNT" >"$WORK/hosts"
head -1 "$WORK/hosts" >"$WORK/one"
echo "== info over TCP: $NET_COUNT devices, $JOBS at a time"
: >"$WORK/net.ratios"
: >"$WORK/net.rss"
for round in $(seq "$ROUNDS"); do
    RAW=$("$CLIENT" sweep --first "$FIRST" --count "$NET_COUNT" --port "$PORT" --parallel "$JOBS")
    RAW_S=$(echo "$RAW" | awk '{ print $7 }')
    timed CTL_RUN "$CTL" --config "$CONFIG" --hosts "$WORK/hosts" --port "$PORT" --jobs "$JOBS" info
    timed ONE_RUN "$CTL" --config "$CONFIG" --hosts "$WORK/one" --port "$PORT" info
    read -r CTL_S CTL_KB <<<"$CTL_RUN"
    read -r ONE_S _ <<<"$ONE_RUN"
    tail -1 "$WORK/ctl.err" | grep -q " 0 failed" || echo "   (some devices failed: $(tail -1 "$WORK/ctl.err"))"
    awk -v n="$NET_COUNT" -v raw="$RAW_S" -v c="$CTL_S" -v one="$ONE_S" -v kb="$CTL_KB" -v r="$round" \
        'BEGIN { printf "round %d: raw %.0f devices/s; ondractl %.0f devices/s whole run (%.2f s, start-up and one device %.2f s), max RSS %.1f MiB; ratio %.2f\n",
                 r, n / raw, n / c, c, one, kb / 1024, raw / c }'
    awk -v raw="$RAW_S" -v c="$CTL_S" 'BEGIN { print raw / c }' >>"$WORK/net.ratios"
    echo "$CTL_KB" >>"$WORK/net.rss"
done
echo "median ratio ondractl/raw (devices/s, whole ondractl run): $(median <"$WORK/net.ratios")   target >= 0.5"
echo "largest ondractl max RSS: $(sort -n "$WORK/net.rss" | tail -1 | awk '{ printf "%.1f MiB", $1 / 1024 }')   target <= 64 MiB"
kill "${PIDS[0]}"
wait "${PIDS[0]}" 2>/dev/null || true
PIDS=()

# --- Through one mosquitto: ondractl --device-nos against a bare libmosquitto loop.
BROKER_PORT=$("$CLIENT" freeport)
mosquitto_passwd -b -c "$WORK/passwd" user 582917 >/dev/null
cat >"$WORK/mosquitto.conf" <<EOF
listener $BROKER_PORT 127.0.0.1
allow_anonymous false
password_file $WORK/passwd
persistence false
log_type none
user $(id -un)
EOF
mosquitto -c "$WORK/mosquitto.conf" >"$WORK/broker.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$BROKER_PORT") 2>/dev/null && break; sleep 0.05; done
if ! (exec 3<>"/dev/tcp/127.0.0.1/$BROKER_PORT") 2>/dev/null; then
    echo "mosquitto did not start: $(cat "$WORK/broker.out")"
    exit 1
fi
START=$(date +%s.%N)
"$SIM" --listen 127.0.0.1 --count "$MQTT_COUNT" --port 0 --announce-to "127.0.0.1:$ANNOUNCE" \
    --announce-every 0 --mqtt-broker "127.0.0.1:$BROKER_PORT" --device-no bench \
    >"$WORK/msim.out" 2>"$WORK/msim.err" &
PIDS+=($!)
wait_line "$WORK/msim.out"
echo "== get_system_info through one mosquitto: $MQTT_COUNT devices, $JOBS at a time"
echo "ondra-sim: $MQTT_COUNT devices on the broker after $(awk -v s="$START" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }') s ($(cat "$WORK/msim.out" "$WORK/msim.err" | head -1))"
for i in $(seq "$MQTT_COUNT"); do printf 'bench-%04d\n' "$i"; done >"$WORK/nos"
head -1 "$WORK/nos" >"$WORK/nos-one"
MQTT=(--way mqtt --broker "127.0.0.1:$BROKER_PORT")
: >"$WORK/mqtt.ratios"
: >"$WORK/mqtt.adjusted"
for round in $(seq "$ROUNDS"); do
    BARE=$("$MQTT_CLIENT" --port "$BROKER_PORT" --base bench --count "$MQTT_COUNT" --parallel "$JOBS")
    BARE_S=$(echo "$BARE" | awk '{ print $8 }')
    timed CTL_RUN "$CTL" --config "$CONFIG" "${MQTT[@]}" --device-nos "$WORK/nos" --jobs "$JOBS" info
    timed ONE_RUN "$CTL" --config "$CONFIG" "${MQTT[@]}" --device-nos "$WORK/nos-one" info
    read -r CTL_S CTL_KB <<<"$CTL_RUN"
    read -r ONE_S _ <<<"$ONE_RUN"
    tail -1 "$WORK/ctl.err" | grep -q " 0 failed" || echo "   (some devices failed: $(tail -1 "$WORK/ctl.err"))"
    awk -v n="$MQTT_COUNT" -v b="$BARE_S" -v c="$CTL_S" -v one="$ONE_S" -v kb="$CTL_KB" -v r="$round" \
        'BEGIN { s = c - one; if (s < 0.001) s = 0.001;
                 printf "round %d: bare %.0f devices/s; ondractl %.0f devices/s whole run (%.2f s), %.0f devices/s less its start-up and one device (%.2f s); max RSS %.1f MiB; ratios %.2f, %.2f\n",
                 r, n / b, n / c, c, n / s, one, kb / 1024, b / c, b / s }'
    awk -v b="$BARE_S" -v c="$CTL_S" 'BEGIN { print b / c }' >>"$WORK/mqtt.ratios"
    awk -v b="$BARE_S" -v c="$CTL_S" -v one="$ONE_S" 'BEGIN { s = c - one; if (s < 0.001) s = 0.001; print b / s }' >>"$WORK/mqtt.adjusted"
done
echo "median ratio ondractl/bare: whole run $(median <"$WORK/mqtt.ratios"), less start-up $(median <"$WORK/mqtt.adjusted")   target >= 0.5"
