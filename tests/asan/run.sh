#!/usr/bin/env bash
# Builds every unit test with AddressSanitizer and UndefinedBehaviorSanitizer (clang), assertions on,
# in its own folder, and runs them all through CTest. A sanitizer report, a failed assertion or a leak
# fails the test it happens in. The window tests need an X display: DISPLAY as given (CI's Xvfb),
# else xvfb-run starts one. Usage: tests/asan/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build-asan}
jobs=${ZALMOR_JOBS:-$(nproc)}

# Left out of the build by name: these executables replace malloc and operator new (the real-time
# guard) to count allocations, which cannot share a process with the sanitizers' allocator.
excluded_executables=(
    realtime_guard_tests
    realtime_tests
    cabinet_realtime_tests
    amp_window_realtime_tests
    pedal_realtime_tests
    gate_allocation_tests
    nam_realtime_test
)
# Left out of the run by name: the screenshots at the largest size add minutes under the sanitizers
# and nothing they would find (the smaller sizes run the same code).
excluded_tests="Screenshots"

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DZALMOR_SANITIZE=ON -DZALMOR_REQUIRE_SHARED="${ZALMOR_REQUIRE_SHARED:-OFF}" \
    -DZALMOR_EXCLUDED_TESTS="$(IFS=';'; echo "${excluded_executables[*]}")" \
    > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j"$jobs"

run_with_display=()
if [ -z "${DISPLAY:-}" ]; then
    run_with_display=(xvfb-run -a -s "-screen 0 4200x2900x24")
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/asan/leaks.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"${run_with_display[@]}" ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" -E "$excluded_tests"
