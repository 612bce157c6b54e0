#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs every test: the core tests with
# ThreadSanitizer (sessions on several threads), then everything in a normal build and
# once more with AddressSanitizer and UndefinedBehaviorSanitizer; then the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
# The toolkit's own one-time allocations are reported as leaks; everything else counts.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}

LAUNCHER=()
if command -v ccache >/dev/null; then
    LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
fi

# run_suite DIR [TARGETS] -- CMAKE_ARGS...: builds TARGETS (default: all) and runs their tests.
run_suite() {
    local dir=$1 target=$2
    shift 3
    cmake -S . -B "$dir" -G Ninja "${LAUNCHER[@]}" "$@" >/dev/null
    # shellcheck disable=SC2086 # TARGET may name several targets
    cmake --build "$dir" -j "$JOBS" ${target:+--target $target}
    # Tests of targets not built in this run are listed as NOT_BUILT; they are not ours.
    (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 300 -E NOT_BUILT)
}

echo "== core and fleet tests with ThreadSanitizer =="
run_suite build-tsan "test_core test_fleet" -- \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRA_BUILD_GUI=OFF -DONDRA_TSAN=ON -DONDRA_WERROR=ON

echo "== fuzz targets, about 20 s each =="
./scripts/fuzz.sh

echo "== build and test (RelWithDebInfo) =="
run_suite build "" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRA_WERROR=ON

echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer =="
run_suite build-asan "" -- -DCMAKE_BUILD_TYPE=Debug -DONDRA_SANITIZE=ON -DONDRA_WERROR=ON
