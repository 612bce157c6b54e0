#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The man pages and the bash completion say what the programs' --help says: the same
# options and, for ondractl, the same commands. Also: every man page renders without a
# warning.
#   test_docs.sh ONDRACTL ONDRA_SIM MAN_DIR COMPLETION ONDRA_WEB [ONDRA]
set -euo pipefail
ONDRACTL=$1 SIM=$2 MAN_DIR=$3 COMPLETION=$4 WEB=$5 ONDRA=${6:-}
export LC_ALL=C MANWIDTH=200
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Compares two word lists given as text; names what only one side has.
same_words() {
    local what=$1 left_name=$2 left=$3 right_name=$4 right=$5
    local only_left only_right
    only_left=$(comm -23 <(tr ' ' '\n' <<<"$left" | sed '/^$/d' | sort -u) \
                         <(tr ' ' '\n' <<<"$right" | sed '/^$/d' | sort -u) | tr '\n' ' ')
    only_right=$(comm -13 <(tr ' ' '\n' <<<"$left" | sed '/^$/d' | sort -u) \
                          <(tr ' ' '\n' <<<"$right" | sed '/^$/d' | sort -u) | tr '\n' ' ')
    [ -z "$only_left$only_right" ] && return 0
    fail "$what: only in $left_name: [${only_left% }]; only in $right_name: [${only_right% }]"
}

long_options() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u | tr '\n' ' '; }
man_text() { man -l "$MAN_DIR/$1.1"; }

for page in "$MAN_DIR"/*.1; do
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done

cli_help=$("$ONDRACTL" --help)
sim_help=$("$SIM" --help)

# ondractl's global options lie between "Options:" and "Commands:"; a command is the first
# word of each " | "-separated piece of a two-space indented line under "Commands:".
cli_global=$(sed -n '/^Options:/,/^Commands:/p' <<<"$cli_help" | long_options)
cli_commands=$(sed -n '/^Commands:/,/^$/p' <<<"$cli_help" | grep '^  [a-z]' |
    sed -E 's/^  //; s/ {2,}.*//' | tr '|' '\n' | awk '{print $1}' | tr '\n' ' ')
cli_discover=$(grep '^  discover' <<<"$cli_help" | long_options)
[ -n "$cli_global" ] && [ -n "$cli_commands" ] && [ -n "$cli_discover" ] ||
    fail "could not read ondractl --help"

same_words "ondractl options" "--help" "$(long_options <<<"$cli_help")" \
    "ondractl(1)" "$(man_text ondractl | long_options)"
same_words "ondractl commands" "--help" "$cli_commands" "ondractl(1)" \
    "$(man_text ondractl | sed -n '/^COMMANDS/,/^[A-Z]/p' | grep -E '^ {7}[a-z]' |
        awk '{print $1}' | tr '\n' ' ')"
same_words "ondra-sim options" "--help" "$(long_options <<<"$sim_help")" \
    "ondra-sim(1)" "$(man_text ondra-sim | long_options)"
same_words "ondra-web options" "--help" "$("$WEB" --help | long_options)" \
    "ondra-web(1)" "$(man_text ondra-web | long_options)"
if [ -n "$ONDRA" ]; then
    # Answered without a display: no window is made for --help.
    ondra_help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$ONDRA" --help) ||
        fail "ondra --help failed without a display"
    same_words "ondra options" "--help" "$(long_options <<<"$ondra_help")" \
        "ondra(1)" "$(man_text ondra | long_options)"
fi

# The exit statuses: each number --help explains is in the man page's EXIT STATUS, and back.
cli_exits=$(sed -n '/^Exit status:/,$p' <<<"$cli_help" | grep -oE '(^|[:;]) +[0-9]+ ' |
    grep -oE '[0-9]+' | tr '\n' ' ')
[ -n "$cli_exits" ] || fail "could not read the exit statuses of ondractl --help"
same_words "ondractl exit statuses" "--help" "$cli_exits" "ondractl(1)" \
    "$(man_text ondractl | sed -n '/^EXIT STATUS/,/^[A-Z]/p' | grep -E '^ {7}[0-9]+' |
        awk '{print $1}' | tr '\n' ' ')"

# The completion, as bash calls it: words typed so far, the last one being completed.
# shellcheck source=/dev/null
source "$COMPLETION"
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _ondractl
    printf '%s ' "${COMPREPLY[@]}"
}

files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/firmware.bin" "$files/other.ini"
cd "$files"

same_words "completion of a command" "--help" "$cli_commands" "completion" \
    "$(complete_words ondractl '')"
same_words "completion of an option" "--help" "$cli_global" "completion" \
    "$(complete_words ondractl --host 127.0.0.1 --)"
same_words "completion of discover's options" "--help" "$cli_discover $cli_global" "completion" \
    "$(complete_words ondractl discover --)"
same_words "completion of an option after a command" "--help" "$cli_global" "completion" \
    "$(complete_words ondractl info --)"

# Values: what follows a word that takes one.
while IFS='|' read -r words expected; do
    read -ra typed <<<"$words"
    [[ $words == *" " ]] && typed+=("")
    same_words "completion of '$words'" "expected" "$expected" "completion" \
        "$(complete_words "${typed[@]}")"
done <<'CASES'
ondractl --way |net usb mqtt
ondractl --way m|mqtt
ondractl --config o|other.ini
ondractl --host 127.0.0.1 update f|firmware.bin
ondractl --way usb set-w|set-wlan
ondractl --host |
ondractl --host 127.0.0.1 info |
ondractl --host 127.0.0.1 update firmware.bin |
ondractl update --host 127.0.0.1 f|firmware.bin
ondractl h|help
CASES

[ "$failures" -eq 0 ] || exit 1
echo "man pages and completion agree with --help"
