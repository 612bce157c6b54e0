#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets in fuzz/ with clang (address, undefined and
# float-cast-overflow checks) and runs each for FUZZ_SECONDS (default 20) from its seed
# corpus. A finding stops the script with the fuzzer's report and a crash file.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${FUZZ_SECONDS:-20}
OUT=${FUZZ_BUILD:-build-fuzz}
CXX=${FUZZ_CXX:-clang++}
mkdir -p "$OUT"

read -r -a QT <<<"$(pkg-config --cflags --libs Qt6Core)"
FLAGS=(-std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined,float-cast-overflow
       -fno-sanitize-recover=all -Isrc)

# target SOURCES...: builds fuzz/TARGET_fuzzer.cpp with the product sources it tests.
build() {
    local name=$1
    shift
    "$CXX" "${FLAGS[@]}" "fuzz/${name}_fuzzer.cpp" "$@" "${QT[@]}" -o "$OUT/${name}_fuzzer"
}

build announcement src/links/json_name_scan.cpp
build ini src/common/ini_file.cpp src/common/parse.cpp

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
for name in announcement ini; do
    echo "== fuzzing $name for ${SECONDS_EACH}s =="
    work="$OUT/corpus-$name"
    mkdir -p "$work"
    if ! "$OUT/${name}_fuzzer" -max_total_time="$SECONDS_EACH" -max_len=8192 \
        -artifact_prefix="$OUT/${name}-" "$work" "fuzz/corpus/$name" >"$OUT/$name.log" 2>&1; then
        tail -n 40 "$OUT/$name.log" >&2
        echo "fuzz: $name found a fault (see $OUT/$name.log)" >&2
        exit 1
    fi
    tail -n 2 "$OUT/$name.log"
done
