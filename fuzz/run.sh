#!/usr/bin/env bash
# Builds the loader fuzzers and runs each for a share of a total time budget.
#
# usage: fuzz/run.sh [total seconds, default 60] [work dir, default /tmp/tarvo-fuzz]
# Exit status: 0 when no target found a crash, sanitizer report or leak; 77 when no
# clang with libFuzzer is installed (the test is then skipped); 1 otherwise.
set -euo pipefail

total=${1:-60}
work=${2:-/tmp/tarvo-fuzz}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
cxx=${TARVO_FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null 2>&1 || cxx=clang++
jobs=${TARVO_FUZZ_JOBS:-2}

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz: $cxx not found, skipped"
    exit 77
fi
if ! echo 'int main(){}' | "$cxx" -x c++ -fsanitize=fuzzer-no-link - -o /dev/null >/dev/null 2>&1; then
    echo "fuzz: $cxx has no libFuzzer runtime (libclang-rt-14-dev), skipped"
    exit 77
fi

build="$work/build"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

seeds="$work/seeds"
rm -rf "$seeds"
"$build/tarvo_fuzz_seeds" "${TARVO_FUZZ_RESOURCES:-$root/resources}" "$seeds"

targets=(lstm_document:lstm:32768 film_document:film:70000 static_curves:curves:16384 table_documents:tables:32768)
per=$(( total / ${#targets[@]} ))
(( per < 1 )) && per=1

failed=0
for entry in "${targets[@]}"; do
    IFS=: read -r name corpus maxlen <<<"$entry"
    found="$work/found/$name"
    mkdir -p "$found" "$seeds/$corpus"
    log="$work/$name.log"
    echo "fuzz: $name for ${per}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/fuzz_$name" -max_total_time="$per" -max_len="$maxlen" -timeout=20 -rss_limit_mb=3072 \
            -dict="$here/json.dict" -artifact_prefix="$work/crash-$name-" -print_final_stats=1 \
            "$found" "$seeds/$corpus" >"$log" 2>&1; then
        echo "fuzz: $name FAILED (see $log)"
        tail -n 40 "$log"
        failed=1
    else
        grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/fuzz: $name /"
    fi
done

if (( failed )); then
    exit 1
fi
echo "fuzz: no crash, sanitizer report or leak in ${#targets[@]} targets"
