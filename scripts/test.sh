#!/usr/bin/env bash
# Sets everything up, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer, JUCE assertions on) and runs the whole suite with ctest.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$ROOT/scripts/setup.sh"

BUILD="${BUILD_DIR:-$ROOT/build/test}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON "${launcher_args[@]}"
cmake --build "$BUILD" -j "$JOBS"

export TARVO_GPU_ALLOW_CPU_DEVICE=1
export POCL_CACHE_DIR="$BUILD/pocl-cache"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$BUILD"
ctest --output-on-failure -j "$JOBS" --timeout 600
