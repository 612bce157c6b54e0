#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian package as a user gets it: scripts/package.sh makes it from this build, it
# passes lintian, its menu entry and metainfo validate, and unpacked into a scratch root
# its programs run from there, the window finding its language files in the installed
# data folder and ondractl its settings in the XDG folder.
#   test_package.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
SOURCE=$1 BUILD=$2 VERSION=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Polls a command for up to 30 seconds.
wait_for() {
    local i
    for ((i = 0; i < 300; i++)); do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

deb=$("$SOURCE/scripts/package.sh" "$BUILD" "$tmp/out" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: package.sh printed no package: '$deb'" >&2; exit 1; }
echo "package: $deb"

# Control fields: the project's name and version; dependencies from the linked libraries.
[ "$(dpkg-deb -f "$deb" Package)" = ondra ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "version is not $VERSION"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6widgets6 libudev1 libmosquitto1 libqt6svg6 qt6-translations-l10n; do
    named="(^|[ ,])$lib([ ,(]|$)"
    [[ $depends =~ $named ]] || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || fail "no long description"

echo "== lintian"
lintian --display-level ">=warning" "$deb" >"$tmp/lintian" 2>&1 || true
grep -v '^running with root' "$tmp/lintian" || true
if grep -q '^E:' "$tmp/lintian"; then fail "lintian reports errors"; fi

root=$tmp/root
dpkg -x "$deb" "$root"
for path in \
    usr/bin/ondra usr/bin/ondractl usr/bin/ondra-sim usr/bin/ondra-web \
    usr/share/ondra/language/web.ini \
    usr/lib/systemd/system/ondra-web.service usr/lib/sysusers.d/ondra-web.conf \
    etc/ondra/web.ini usr/share/man/man1/ondra-web.1.gz \
    usr/share/ondra/language/main.ini \
    usr/share/applications/ondra.desktop \
    usr/share/icons/hicolor/scalable/apps/ondra.svg \
    usr/share/icons/hicolor/48x48/apps/ondra.png \
    usr/share/icons/hicolor/256x256/apps/ondra.png \
    usr/share/man/man1/ondra.1.gz usr/share/man/man1/ondractl.1.gz \
    usr/share/man/man1/ondra-sim.1.gz \
    usr/share/bash-completion/completions/ondractl \
    usr/lib/udev/rules.d/60-ondra-print-server.rules \
    usr/share/doc/ondra/copyright usr/share/doc/ondra/changelog.gz; do
    [ -f "$root/$path" ] || fail "missing /$path"
done
for size in 48 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/ondra.png" |
        grep -q "$size x $size" || fail "the ${size} px icon has another size"
done

echo "== ondra-web as a service"
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$tmp" ./postinst ./conffiles
grep -qx /etc/ondra/web.ini "$tmp/conffiles" || fail "/etc/ondra/web.ini is no conffile"
grep -q 'systemd-sysusers ondra-web.conf' "$tmp/postinst" || fail "postinst makes no system user"
grep -q '^u ondra-web ' "$root/usr/lib/sysusers.d/ondra-web.conf" || fail "sysusers.d names no ondra-web"
unit=$root/usr/lib/systemd/system/ondra-web.service
for option in User=ondra-web StateDirectory=ondra-web NoNewPrivileges=yes ProtectSystem=strict \
    ProtectHome=yes PrivateTmp=yes PrivateDevices=yes CapabilityBoundingSet= \
    'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK' SystemCallFilter=@system-service \
    'ExecStart=/usr/bin/ondra-web --config /etc/ondra/web.ini --state /var/lib/ondra-web'; do
    grep -qx "$option" "$unit" || fail "ondra-web.service lacks $option"
done
exposure=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for ondra-web.service: \([0-9.]*\).*/\1/p')
echo "exposure: ${exposure:-unknown}"
awk -v e="${exposure:-10}" 'BEGIN { exit !(e <= 2.0) }' || fail "ondra-web.service exposure ${exposure:-unknown} is over 2.0"

echo "== licence: Apache-2.0"
copyright=$root/usr/share/doc/ondra/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
grep -q '^License: Apache-2.0$' "$copyright" || fail "copyright does not name Apache-2.0"

echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate "$root/usr/share/applications/ondra.desktop" || fail "desktop entry"
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "${metainfo[@]}" || fail "metainfo"
grep -q '<launchable type="desktop-id">ondra.desktop</launchable>' "${metainfo[@]}" ||
    fail "metainfo does not launch ondra.desktop"
grep -q '<project_license>Apache-2.0</project_license>' "${metainfo[@]}" ||
    fail "metainfo: project licence"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "${metainfo[@]}" ||
    fail "metainfo: metadata licence"
grep -q "<release version=\"$VERSION\"" "${metainfo[@]}" || fail "metainfo: no release $VERSION"

# From the scratch root, with settings of its own and nothing from the build.
unset ONDRA_HOME
export XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$XDG_CONFIG_HOME/ondra" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
bin=$root/usr/bin

echo "== --version"
for program in ondra ondractl ondra-sim ondra-web; do
    [ "$(env -u DISPLAY QT_QPA_PLATFORM=offscreen "$bin/$program" --version)" = "$program $VERSION" ] ||
        fail "$program --version is not $VERSION"
done

echo "== --help"
# sed reads the whole text: head would end first and the program would die of SIGPIPE.
"$bin/ondractl" --help | sed -n 1p | grep -q '^Usage: ondractl' || fail "ondractl --help"
"$bin/ondra-sim" --help | sed -n 1p | grep -q '^usage: ondra-sim' || fail "ondra-sim --help"

echo "== ondractl reads its settings from the XDG folder"
# Announcements go to the discard port, where nothing on loopback listens.
"$bin/ondra-sim" --port 0 --name "Packaged sim" --announce-to 127.0.0.1:9 \
    --announce-every 0 >"$tmp/sim.out" &
pids+=($!)
wait_for grep -q '^listening ' "$tmp/sim.out" || fail "ondra-sim did not start"
port=$(sed -n 's/^listening .*:\([0-9]*\)$/\1/p' "$tmp/sim.out")
# The device port only in the settings; the window's discovery port next to it.
printf '[system]\nlanguage=CHS\n[network]\nport=%s\ndiscovery_port=%s\n' "$port" "$port" \
    >"$XDG_CONFIG_HOME/ondra/config.ini"
if "$bin/ondractl" --host 127.0.0.1 info >"$tmp/info"; then
    grep -q 'Packaged sim' "$tmp/info" || fail "ondractl info replied: $(cat "$tmp/info")"
else
    fail "ondractl info (exit $?) did not reach the device on port $port"
fi

echo "== the window, offscreen, opens the installed language files"
inotifywait -m -e open --format '%w%f' "$root/usr/share/ondra/language" \
    >"$tmp/opened" 2>"$tmp/inotify.err" &
pids+=($!)
wait_for grep -q 'Watches established' "$tmp/inotify.err" || fail "inotifywait did not start"
QT_QPA_PLATFORM=offscreen "$bin/ondra" >"$tmp/window.log" 2>&1 &
window=$!
pids+=("$window")
wait_for grep -q '/main\.ini$' "$tmp/opened" ||
    fail "the window did not open its language file: $(cat "$tmp/window.log")"
kill -0 "$window" 2>/dev/null || fail "the window ended: $(cat "$tmp/window.log")"

echo "== ondra-web serves the installed language files"
web_port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[network]\ndiscovery_port=%s\n' "$web_port" >"$tmp/web.ini"
echo "package-pass-1" | "$bin/ondra-web" --config "$tmp/web.ini" --state "$tmp/web-state" \
    user add pat --role admin || fail "ondra-web user add"
"$bin/ondra-web" --config "$tmp/web.ini" --state "$tmp/web-state" --listen 127.0.0.1:0 \
    >"$tmp/web.out" 2>&1 &
pids+=($!)
wait_for grep -q '^ondra-web: serving ' "$tmp/web.out" || fail "ondra-web did not start: $(cat "$tmp/web.out")"
url=$(sed -n 's/^ondra-web: serving \(http:[^ ]*\) .*/\1/p' "$tmp/web.out")
curl -sf "${url}api/v1/texts?lang=CHS" | grep -q '登录' || fail "ondra-web did not serve its texts"

[ "$failures" -eq 0 ] || exit 1
echo "package ok"
