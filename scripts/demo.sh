#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main job: builds Ondra, starts a simulated print server on loopback and opens the
# window talking to it. Without a display the window runs under Xvfb for a while and a
# screenshot is saved instead.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ondra ondractl ondra-sim

BIN=build/src
SIM_NAME=${SIM_NAME:-"Demo print server"}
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
    "$BIN/app/ondra"
else
    SHOT=${DEMO_SCREENSHOT:-build/demo.png}
    echo "no display: running the window under Xvfb; screenshot in $SHOT"
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c "
        '$BIN/app/ondra' & APP=\$!
        sleep ${DEMO_SECONDS:-6}
        import -window root '$SHOT' 2>/dev/null || xwd -root -silent > '${SHOT%.png}.xwd'
        kill \$APP"
fi
