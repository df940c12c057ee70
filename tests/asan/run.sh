#!/usr/bin/env bash
# Builds the editor's end-to-end tests with AddressSanitizer in their own folder and runs them in
# a real window; any report is a failure. Needs an X display: DISPLAY as given (CI's Xvfb), else
# xvfb-run starts one. Usage: tests/asan/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build-asan}
jobs=${ZALMOR_JOBS:-$(nproc)}
tests=(editor_end_to_end_tests editor_tests)

flags="-fsanitize=address -fno-omit-frame-pointer"
# Warnings are the normal build's gate; with the sanitizer, GCC warns falsely inside the standard library.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZALMOR_WARNINGS_AS_ERRORS=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" \
    > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j"$jobs" --target "${tests[@]}"

run_with_display=()
if [ -z "${DISPLAY:-}" ]; then
    run_with_display=(xvfb-run -a -s "-screen 0 4200x2900x24")
fi

export ASAN_OPTIONS="halt_on_error=1 exitcode=66 detect_leaks=1 detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/asan/leaks.txt print_suppressions=0"
failed=0
for name in "${tests[@]}"; do
    binary=$(find "$build_dir/tests" -type f -name "$name" -perm -u+x | head -1)
    [ -n "$binary" ] || { echo "FAILED: $name was not built"; failed=1; continue; }
    echo "AddressSanitizer: $name"
    # The screenshots at the largest size add minutes under the sanitizer and nothing it would find.
    if ! "${run_with_display[@]}" "$binary" --gtest_filter=-*Screenshots* > "$build_dir/$name.log" 2>&1; then
        echo "FAILED: $name"; tail -80 "$build_dir/$name.log"; failed=1
    fi
done
exit "$failed"
