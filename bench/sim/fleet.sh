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
#
# Besides the lines for people, each benchmark ends with one line for scripts:
#   RESULT fleet-tcp ratio=R rss_mib=M
#   RESULT fleet-mqtt ratio=R adjusted=A process=P rss_mib=M
# (medians over the rounds; the largest max RSS).
#
# The MQTT floor starts its clock once it is connected and every reply topic is
# acknowledged; ondractl's whole run also holds its start-up, the broker connection and the
# subscriptions, which the protocol requires of it before the first command. So the ratio is
# given three ways: ratio, the floor's sweep against ondractl's whole run (the target);
# adjusted, against the run less ondractl's start-up and one device (a run with one
# device); process, the floor's whole process (its connect, and its subscriptions one topic
# a packet, all acknowledged) against ondractl's whole run.
set -euo pipefail

NET_COUNT=${NET_COUNT:-10000}
MQTT_COUNT=${MQTT_COUNT:-1000}
JOBS=${JOBS:-64}
ROUNDS=${ROUNDS:-3}
. "$(dirname "$0")/common.sh"
MQTT_CLIENT=$BUILD/mqtt_bench_client
if [ ! -x "$MQTT_CLIENT" ] || [ "$ROOT/bench/sim/mqtt_bench_client.cpp" -nt "$MQTT_CLIENT" ]; then
    c++ -O2 -std=c++20 -pthread "$ROOT/bench/sim/mqtt_bench_client.cpp" -lmosquitto -o "$MQTT_CLIENT"
fi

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
NET_RATIO=$(median <"$WORK/net.ratios")
NET_RSS=$(sort -n "$WORK/net.rss" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')
echo "median ratio ondractl/raw (devices/s, whole ondractl run): $NET_RATIO   target >= 0.9"
echo "largest ondractl max RSS: $NET_RSS MiB   target <= 32 MiB"
printf 'RESULT fleet-tcp ratio=%.2f rss_mib=%s\n' "$NET_RATIO" "$NET_RSS"
kill "${PIDS[0]}"
wait "${PIDS[0]}" 2>/dev/null || true
PIDS=()

# --- Through one mosquitto: ondractl --device-nos against a bare libmosquitto loop.
mosquitto_passwd -b -c "$WORK/passwd" user 582917 >/dev/null
# The free port is free for UDP; after the TCP sweep its TCP twin may still be held by a
# connection in TIME-WAIT, so a broker that cannot listen gets another port.
BROKER_PID=
for _ in $(seq 5); do
    BROKER_PORT=$("$CLIENT" freeport)
    cat >"$WORK/mosquitto.conf" <<EOF
listener $BROKER_PORT 127.0.0.1
allow_anonymous false
password_file $WORK/passwd
persistence false
log_type none
user $(id -un)
EOF
    mosquitto -c "$WORK/mosquitto.conf" >"$WORK/broker.out" 2>&1 &
    BROKER_PID=$!
    for _ in $(seq 200); do
        (exec 3<>"/dev/tcp/127.0.0.1/$BROKER_PORT") 2>/dev/null && break
        kill -0 "$BROKER_PID" 2>/dev/null || break
        sleep 0.05
    done
    if (exec 3<>"/dev/tcp/127.0.0.1/$BROKER_PORT") 2>/dev/null; then
        PIDS+=("$BROKER_PID")
        break
    fi
    kill "$BROKER_PID" 2>/dev/null || true
    wait "$BROKER_PID" 2>/dev/null || true
    BROKER_PID=
done
if [ -z "$BROKER_PID" ]; then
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
: >"$WORK/mqtt.process"
: >"$WORK/mqtt.rss"
for round in $(seq "$ROUNDS"); do
    BARE=$(/usr/bin/time -f "%e" -o "$WORK/bare.time" "$MQTT_CLIENT" --port "$BROKER_PORT" \
        --base bench --count "$MQTT_COUNT" --parallel "$JOBS")
    BARE_WHOLE=$(tail -1 "$WORK/bare.time")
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
    awk -v b="$BARE_WHOLE" -v c="$CTL_S" 'BEGIN { print b / c }' >>"$WORK/mqtt.process"
    echo "   whole processes: bare $BARE_WHOLE s (its connect and subscriptions too), ondractl $CTL_S s; ratio $(awk -v b="$BARE_WHOLE" -v c="$CTL_S" 'BEGIN { printf "%.2f", b / c }')"
    echo "$CTL_KB" >>"$WORK/mqtt.rss"
done
MQTT_RATIO=$(median <"$WORK/mqtt.ratios")
MQTT_ADJUSTED=$(median <"$WORK/mqtt.adjusted")
MQTT_PROCESS=$(median <"$WORK/mqtt.process")
MQTT_RSS=$(sort -n "$WORK/mqtt.rss" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')
echo "median ratio ondractl/bare: whole run $MQTT_RATIO, less start-up $MQTT_ADJUSTED, process against process $MQTT_PROCESS   target >= 0.8 (whole run)"
printf 'RESULT fleet-mqtt ratio=%.2f adjusted=%.2f process=%.2f rss_mib=%s\n' "$MQTT_RATIO" "$MQTT_ADJUSTED" "$MQTT_PROCESS" "$MQTT_RSS"
