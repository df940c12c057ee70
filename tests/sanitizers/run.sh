#!/usr/bin/env bash
# Builds every unit test with AddressSanitizer and UndefinedBehaviorSanitizer (clang), assertions on,
# in its own folder, and runs them all through CTest. A sanitizer report, a failed assertion or a
# leak fails the test it happens in.
# Usage: tests/sanitizers/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build-asan}
jobs=${ZALMOR_JOBS:-$(nproc)}

# Left out by name: these executables replace malloc and operator new (the real-time guard) to count
# allocations, which cannot coexist with the sanitizers' own allocator.
excluded=(
    realtime_guard_tests
    realtime_tests
    cabinet_realtime_tests
    amp_window_realtime_tests
    pedal_realtime_tests
    gate_allocation_tests
    nam_realtime_test
)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DZALMOR_SANITIZE=ON -DZALMOR_REQUIRE_SHARED="${ZALMOR_REQUIRE_SHARED:-OFF}" \
    -DZALMOR_EXCLUDED_TESTS="$(IFS=';'; echo "${excluded[*]}")" \
    > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j"$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
