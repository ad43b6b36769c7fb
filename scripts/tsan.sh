#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration of the LV2 bundle and the renderer (build/tsan)
# and restores states through the bundle while it processes, many times: once without a
# window and once with the plug-in's window open (on a virtual X server), whose timers read
# the processor meanwhile. Any data race in the plug-in shows as a report and a non-zero
# exit code. Not part of CI: the build of its
# own takes long.
#   scripts/tsan.sh [cycles]
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build/tsan}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_TESTS=OFF -DTARVO_SANITIZE_THREAD=ON "${launcher_args[@]}"
cmake --build "$BUILD" -j "$JOBS" --target TarvoVantrel_LV2 tarvo_render

SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/home"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0 second_deadlock_stack=1 exitcode=66 suppressions=$ROOT/scripts/tsan-suppressions.txt}"
RENDER=("$BUILD/tools/render/tarvo_render_artefacts/Debug/tarvo_render"
        --plugin "$BUILD/TarvoVantrel_artefacts/Debug/LV2/Tarvo Vantrel.lv2"
        --set tubeDrive=73 --set dryWet=60 --set hysteresis=7 --block 256 --state-cycles "${1:-64}")
HOME="$SCRATCH/home" "${RENDER[@]}"
HOME="$SCRATCH/home" "$ROOT/tests/ui/run-with-display.sh" "${RENDER[@]}" --editor-open
