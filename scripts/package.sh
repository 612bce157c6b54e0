#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package with CPack and prints its path as the last line.
#
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]
#
# A new BUILD_DIR (default build-pkg) is configured for the package: prefix /usr and
# Debian's hardening flags. A BUILD_DIR configured already, such as the tests' own build,
# is packaged as it is. The package lands in OUT_DIR (default BUILD_DIR/package); all
# other output goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:-build-pkg}
OUT=$(realpath -m "${2:-$BUILD/package}")

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    ./scripts/install-deps.sh
    # CMake reads CXXFLAGS and LDFLAGS; the preprocessor's go in with the compiler's.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
    export CXXFLAGS LDFLAGS
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    # Only what ships is built; cpack then installs without building the tests.
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        "${launcher[@]}" >&2
fi
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target ondra ondractl ondra-sim ondra-web ondra_data >&2

mkdir -p "$OUT"
rm -f "$OUT"/*.deb
cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$OUT" >&2
rm -rf "$OUT/_CPack_Packages"

debs=("$OUT"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "package.sh: expected one package in $OUT" >&2
    exit 1
fi
echo "${debs[0]}"
