#!/usr/bin/env bash
# Builds the optimised benchmark configuration and runs the benchmarks.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/setup.sh"
BUILD="${BUILD_DIR:-$ROOT/build/release}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_TESTS=OFF -DTARVO_BENCH=ON "${launcher_args[@]}"
cmake --build "$BUILD" -j "$JOBS" --target tarvo_bench
"$BUILD/tarvo_bench" "$@"
