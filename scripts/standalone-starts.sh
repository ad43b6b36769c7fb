#!/usr/bin/env bash
# Starts the Standalone many times as a new user would: each start on a fresh virtual X server
# with a window manager (openbox) and a fresh home folder, until its window shows; then closes
# it. Prints one line per start and a summary; any start that crashes, reports a sanitizer
# error or shows no window keeps its log.
#
#   scripts/standalone-starts.sh [STANDALONE] [STARTS] [PARALLEL]
#
# Defaults: the test build's Standalone, 50 starts, 3 at a time.
set -uo pipefail
source "$(dirname "$0")/common.sh"

EXE="${1:-$ROOT/build/test/TarvoVantrel_artefacts/Debug/Standalone/Tarvo Vantrel}"
STARTS="${2:-50}"
PARALLEL="${3:-3}"
OUT="$(mktemp -d "${TMPDIR:-/tmp}/standalone-starts.XXXXXX")"

for tool in Xvfb openbox xdotool; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed (scripts/setup.sh)"; exit 2; }
done

one_start() {
    local n="$1" display=$((200 + RANDOM % 20000 + $1)) dir="$OUT/start-$1"
    mkdir -p "$dir/home"
    Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp > "$dir/xvfb.log" 2>&1 &
    local xvfb=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    DISPLAY=":$display" HOME="$dir/home" openbox > "$dir/openbox.log" 2>&1 &
    local wm=$!
    sleep 0.5

    DISPLAY=":$display" HOME="$dir/home" TARVO_GPU_ALLOW_CPU_DEVICE=1 \
        ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        "$EXE" > "$dir/standalone.log" 2>&1 &
    local app=$!

    local result="no window" waited=0
    while [ $waited -lt 240 ]; do
        if ! kill -0 "$app" 2> /dev/null; then
            wait "$app"; result="ended with status $?"; break
        fi
        if DISPLAY=":$display" xdotool search --onlyvisible --name "Tarvo Vantrel" > /dev/null 2>&1; then
            result="window"; sleep 2
            kill -0 "$app" 2> /dev/null || { wait "$app"; result="window, then ended with status $?"; }
            break
        fi
        sleep 0.5; waited=$((waited + 1))
    done
    kill -TERM "$app" 2> /dev/null; sleep 1; kill -KILL "$app" 2> /dev/null; wait "$app" 2> /dev/null
    kill "$wm" "$xvfb" 2> /dev/null; wait "$wm" "$xvfb" 2> /dev/null

    if grep -q "AddressSanitizer\|runtime error\|SEGV\|Segmentation" "$dir/standalone.log"; then
        result="$result, sanitizer report"
    fi
    echo "start $n: $result"
    [ "$result" = "window" ] && rm -rf "$dir"
}

running=0
for n in $(seq "$STARTS"); do
    one_start "$n" &
    running=$((running + 1))
    if [ $running -ge "$PARALLEL" ]; then wait -n; running=$((running - 1)); fi
done 2>&1 | tee "$OUT/summary.txt"
wait

clean=$(grep -c ": window$" "$OUT/summary.txt")
echo "$clean of $STARTS starts showed their window cleanly; logs of the others in $OUT"
[ "$clean" -eq "$STARTS" ]
