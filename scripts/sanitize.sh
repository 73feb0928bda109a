#!/usr/bin/env bash
# Builds the core's tests (no GTK shell, no benchmarks) under sanitizers and runs them:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer, every core test  (build-asan/)
#   tsan  ThreadSanitizer, the tests that run work on several threads or processes
#         (build-tsan/)
#   scripts/sanitize.sh [asan|tsan|all]     (default all)
# Any report fails the run. The build folders can be moved with CORVANTHE_ASAN_BUILD_DIR
# and CORVANTHE_TSAN_BUILD_DIR.
set -euo pipefail
which="${1:-all}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${CORVANTHE_SANITIZE_JOBS:-$(nproc)}"

# The tests that share work between threads or processes.
tsan_tests='Concurrent|Overlapping|Parallel|Thread|Runtime|RunBlocking|CommandFixture|Async|StoreProcesses|FilesTest|HttpClient\.(Many|Progress)|Cancel|GeneratedLogs|RawQuery|GzipCompress'

configure_and_build() {
  local build="$1" flags="$2"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANTHE_BUILD_SHELL=OFF -DCORVANTHE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$build" -j"$jobs"
}

run_asan() {
  local build="${CORVANTHE_ASAN_BUILD_DIR:-$root/build-asan}"
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($build)"
  configure_and_build "$build" "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
  (cd "$build" &&
    ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure -j"$jobs")
}

run_tsan() {
  local build="${CORVANTHE_TSAN_BUILD_DIR:-$root/build-tsan}"
  echo "== ThreadSanitizer ($build)"
  configure_and_build "$build" "-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
  (cd "$build" &&
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
    ctest --output-on-failure -j"$jobs" -R "$tsan_tests")
}

case "$which" in
  asan) run_asan ;;
  tsan) run_tsan ;;
  all) run_asan; run_tsan ;;
  *) echo "usage: scripts/sanitize.sh [asan|tsan|all]" >&2; exit 2 ;;
esac
