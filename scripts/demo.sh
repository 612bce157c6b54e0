#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job: builds Ondra, starts a simulated print server on loopback and opens the
# window connected to it (ondra --connect). Without a display the window runs under Xvfb
# and screenshots are saved instead: build/demo.png (the Home page, once the window has
# said what it shows) and build/demo-devices.png (the Devices page, Ctrl+6, where the
# window has one).
#
#   demo.sh --web   the browser gateway instead: 50 simulated print servers announcing to
#                   ondra-web, an admin account "demo" with a password made now and printed
#                   once, the address to open; runs until Ctrl-C.
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."

BIN=build/src
SHOT=${DEMO_SCREENSHOT:-build/demo.png}
SIM_NAME=${SIM_NAME:-"Demo print server"}

# Under Xvfb: the window connected to the simulator, its screenshots. Runs as
# "demo.sh --shoot DEVICE" inside xvfb-run.
shoot() {
    local device=$1 out log app wid i
    out=$(mktemp -d)
    log=$out/window.out
    "$BIN/app/ondra" --connect "$device" >"$log" 2>"$out/window.err" &
    app=$!
    trap 'kill $app 2>/dev/null || true; rm -rf "$out"' RETURN
    # The window says what the Home page shows once it is filled.
    for ((i = 0; i < 300; i++)); do
        grep -q '^connected to ' "$log" && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q "^connected to .*name \"$SIM_NAME\"" "$log"; then
        echo "demo: the Home page was not filled: $(cat "$log" "$out/window.err")" >&2
        return 1
    fi
    cat "$log"
    wid=$(xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
    sleep 0.5  # the last paint after the fill
    import -window "$wid" "$SHOT"
    echo "screenshot of the Home page: $SHOT"

    # The Devices page, where the window has one: Ctrl+6 changes the page area (between the
    # top bar, where the key focus now shows, and the status bar).
    local devices=${SHOT%.png}-devices.png
    rm -f "$devices"
    # Typed keys (XTEST) reach the focused window; keys sent to a window are ignored by Qt.
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key ctrl+6 2>/dev/null
    sleep 2  # its list fills from what discovery has heard
    import -window "$wid" "$out/devices.png"
    convert "$SHOT" -crop 933x540+0+60 "$out/home-area.png"
    convert "$out/devices.png" -crop 933x540+0+60 "$out/devices-area.png"
    if [ "$(compare -metric AE "$out/home-area.png" "$out/devices-area.png" null: 2>&1)" != 0 ]; then
        cp "$out/devices.png" "$devices"
        echo "screenshot of the Devices page: $devices"
    else
        echo "no Devices page (Ctrl+6 changed nothing)"
    fi
}

if [ "${1:-}" = --shoot ]; then
    shoot "$2"
    exit
fi

web_demo() {
    ./scripts/install-deps.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)" --target ondra-web ondra-sim
    local work discovery password url i
    work=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
    discovery=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '[network]\ndiscovery_port=%s\n' "$discovery" >"$work/web.ini"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    echo "$password" | "$BIN/web/ondra-web" --config "$work/web.ini" --state "$work/state" \
        user add demo --role admin
    "$BIN/sim/ondra-sim" --port 0 --count 50 --name "$SIM_NAME" \
        --announce-to "127.0.0.1:$discovery" --announce-every 1 >/dev/null &
    "$BIN/web/ondra-web" --config "$work/web.ini" --state "$work/state" \
        --listen "${WEB_LISTEN:-127.0.0.1:0}" >"$work/web.out" &
    for ((i = 0; i < 100; i++)); do
        grep -q '^ondra-web: serving ' "$work/web.out" && break
        sleep 0.1
    done
    url=$(sed -n 's/^ondra-web: serving \([^ ]*\) .*/\1/p' "$work/web.out")
    [ -n "$url" ] || { echo "demo: ondra-web did not start: $(cat "$work/web.out")" >&2; exit 1; }
    echo "== ondra-web with 50 simulated print servers =="
    echo "open:     $url"
    echo "user:     demo (admin)"
    echo "password: $password"
    echo "Ctrl-C ends the demo."
    wait
}

if [ "${1:-}" = --web ]; then
    web_demo
    exit
fi

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ondra ondractl ondra-sim

STATE=$(mktemp -d)/sim-state.json
"$BIN/sim/ondra-sim" --listen 127.0.0.1 --port 5000 --name "$SIM_NAME" --state "$STATE" \
    --announce-to 127.0.0.1:5001 --announce-every 1 &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null || true' EXIT
sleep 0.5

echo "== the simulated print server, seen from the shell =="
"$BIN/cli/ondractl" discover --seconds 2 || true
"$BIN/cli/ondractl" --host 127.0.0.1 info || true

echo "== the window =="
if [ -n "${DISPLAY:-}" ]; then
    "$BIN/app/ondra" --connect 127.0.0.1:5000
else
    echo "no display: running the window under Xvfb; screenshots in $(dirname "$SHOT")"
    SHOT=$SHOT SIM_NAME=$SIM_NAME xvfb-run -a -s "-screen 0 1280x900x24" \
        "$SELF" --shoot 127.0.0.1:5000
fi
