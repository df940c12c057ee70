#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own folder and runs each one for a bounded time.
# Fails when no fuzzer was built, or when any fuzzer crashes, hangs on one input longer than the
# per-input limit, runs out of memory, or has to be stopped from outside; the input that did it is
# kept under BUILD_DIR/artifacts.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS_PER_FUZZER [SECONDS_PER_INPUT]
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build-fuzz}
seconds=${2:-30}
# Every parser must refuse what it cannot use well within a second; ten under the sanitizers is a hang.
input_seconds=${3:-10}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZALMOR_FUZZ=ON -DZALMOR_BUILD_TESTS=OFF > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }

targets=$(cmake --build "$build_dir" --target help)
if ! grep -q '^fuzzers:' <<< "$targets"; then
    echo "FAILED: no fuzzers were configured"
    exit 1
fi
cmake --build "$build_dir" -j"${ZALMOR_JOBS:-$(nproc)}" --target fuzzers

artifacts="$build_dir/artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"

failed=0
ran=0
for fuzzer in "$build_dir"/fuzzers/*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus="$build_dir/corpus/$name"
    mkdir -p "$corpus"
    # Seeds and a dictionary live in the folder whose CMakeLists.txt declares the fuzzer.
    extra=()
    dictionary=()
    folder=$(grep -l -E "NAME[[:space:]]+$name\b" tests/*/CMakeLists.txt 2>/dev/null | head -1 | xargs -r dirname || true)
    if [ -n "$folder" ]; then
        for seeds in "$folder/corpus" "$folder/seeds"; do
            [ -d "$seeds" ] && extra+=("$seeds")
        done
        dict=$(ls "$folder"/*.dict 2>/dev/null | head -1 || true)
        [ -n "$dict" ] && dictionary=("-dict=$dict")
    fi
    echo "fuzzing $name for $seconds s, at most $input_seconds s per input"
    ran=$((ran + 1))
    log="$build_dir/$name.log"
    status=0
    # The outer limit catches what libFuzzer's own timer cannot (the whole run must end): the seeds,
    # the fuzzing time, one input's limit and a margin for reporting.
    timeout --kill-after=10 $((seconds + 4 * input_seconds + 60)) \
        "$fuzzer" -max_total_time="$seconds" -timeout="$input_seconds" -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "${dictionary[@]}" "$corpus" "${extra[@]}" > "$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        reason="crash or sanitizer report"
        grep -q 'libFuzzer: timeout' "$log" && reason="an input ran longer than $input_seconds s"
        grep -q 'libFuzzer: out-of-memory' "$log" && reason="out of memory"
        [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && reason="stopped from outside after it ran too long"
        echo "FAILED: $name: $reason (exit $status)"
        tail -60 "$log"
        ls "$artifacts"/"$name"-* 2>/dev/null | sed 's/^/  input: /' || true
        failed=1
    else
        grep -E 'stat::number_of_executed_units' "$log" || true
    fi
done

if [ "$ran" -eq 0 ]; then
    echo "FAILED: no fuzzer was built"
    exit 1
fi
exit "$failed"
