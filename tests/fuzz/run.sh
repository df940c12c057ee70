#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own folder and runs each one for a bounded time.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS_PER_FUZZER
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build-fuzz}
seconds=${2:-30}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZALMOR_FUZZ=ON -DZALMOR_BUILD_TESTS=OFF > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }

targets=$(cmake --build "$build_dir" --target help)
if ! grep -q '^fuzzers:' <<< "$targets"; then
    echo "no fuzzers to run"
    exit 0
fi
cmake --build "$build_dir" -j"$(nproc)" --target fuzzers

failed=0
for fuzzer in "$build_dir"/fuzzers/*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus="$build_dir/corpus/$name"
    mkdir -p "$corpus"
    # Seeds and a dictionary live in the folder whose CMakeLists.txt declares the fuzzer.
    extra=()
    dictionary=()
    folder=$(grep -l -E "NAME[[:space:]]+$name\b" tests/*/CMakeLists.txt 2>/dev/null | head -1 | xargs -r dirname)
    if [ -n "$folder" ]; then
        for seeds in "$folder/corpus" "$folder/seeds"; do
            [ -d "$seeds" ] && extra+=("$seeds")
        done
        dict=$(ls "$folder"/*.dict 2>/dev/null | head -1 || true)
        [ -n "$dict" ] && dictionary=("-dict=$dict")
    fi
    echo "fuzzing $name for $seconds s"
    if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 -print_final_stats=1 \
         "${dictionary[@]}" "$corpus" "${extra[@]}" > "$build_dir/$name.log" 2>&1; then
        echo "FAILED: $name"; tail -60 "$build_dir/$name.log"; failed=1
    else
        grep -E 'stat::number_of_executed_units' "$build_dir/$name.log" || true
    fi
done

exit "$failed"
