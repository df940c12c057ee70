#!/usr/bin/env bash
# Builds the concurrency tests with ThreadSanitizer in their own folder and runs them; any report
# is a failure. Usage: tests/tsan/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build-tsan}
jobs=${ZALMOR_JOBS:-$(nproc)}
tests=(preset_concurrency_test editor_concurrency_test)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZALMOR_TSAN=ON \
    > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j"$jobs" --target "${tests[@]}"

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tests/tsan/suppressions.txt"
failed=0
for name in "${tests[@]}"; do
    binary=$(find "$build_dir/tests" -type f -name "$name" -perm -u+x | head -1)
    [ -n "$binary" ] || { echo "FAILED: $name was not built"; failed=1; continue; }
    echo "ThreadSanitizer: $name"
    if ! "$binary" > "$build_dir/$name.log" 2>&1; then
        echo "FAILED: $name"; tail -80 "$build_dir/$name.log"; failed=1
    fi
done
exit "$failed"
