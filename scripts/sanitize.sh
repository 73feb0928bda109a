#!/usr/bin/env bash
# Builds the core's tests (no benchmarks) under sanitizers and runs them:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer, every core test, then the program
#         itself started once under Xvfb on a session bus with no tray watcher (the smoke
#         test: the tray's fallback, its icon folder, the window and the page) (build-asan/)
#   tsan  ThreadSanitizer, the tests that run work on several threads or processes
#         (build-tsan/)
#   scripts/sanitize.sh [asan|tsan|all]     (default all)
# Any report fails the run. With "all" both legs run, whatever the first one gives, and each
# one's result is reported at the end. The build folders can be moved with
# CORVANTHE_ASAN_BUILD_DIR and CORVANTHE_TSAN_BUILD_DIR; CORVANTHE_SANITIZE_JOBS (else
# CMAKE_BUILD_PARALLEL_LEVEL) sets the parallel jobs of the build and of the tests (default:
# as many as the processors allow and the available memory holds at a sanitized compile's
# peak, scripts/jobs.sh).
set -euo pipefail
which="${1:-all}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/jobs.sh"
jobs="${CORVANTHE_SANITIZE_JOBS:-$(build_jobs "$CORVANTHE_SANITIZED_COMPILE_MIB")}"

# The tests that share work between threads or processes.
tsan_tests='Concurrent|Overlapping|Parallel|SideBySide|FreeLater|LogBlocks|CommandEnvelope|Thread|Runtime|RunBlocking|CommandFixture|Async|StoreProcesses|FilesTest|HttpClient\.(Many|Progress)|Cancel|GeneratedLogs|RawQuery|GzipCompress|DamagedGzipLog|RestoreTest|StagedInstallTest|CpuSet'

# Each step runs only after the one before it succeeded; a leg answers the status of the
# first step that failed.
configure_and_build() {
  local build="$1" flags="$2" shell="${3:-OFF}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANTHE_BUILD_SHELL="$shell" -DCORVANTHE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null &&
    cmake --build "$build" -j"$jobs"
}

run_asan() {
  local build="${CORVANTHE_ASAN_BUILD_DIR:-$root/build-asan}"
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($build)"
  configure_and_build "$build" "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all" ON &&
    (cd "$build" &&
      ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      ctest --output-on-failure -j"$jobs" -E '^(shell|ui)_') &&
    # The program: GTK, GLib and fontconfig keep allocations for the life of the process, so
    # leaks are not asked; WebKit's own allocator hands its frees to the system one
    # (Malloc=1) so that the sanitizer sees them. Any report fails the smoke test.
    (cd "$build" &&
      ASAN_OPTIONS="detect_leaks=0:detect_stack_use_after_return=1:strict_string_checks=1" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" Malloc=1 \
      ctest --output-on-failure -R '^shell_smoke$')
}

# A suppression of scripts/tsan.supp names a function inside glibc, which a report shows
# only with glibc's debug symbols: installed here when they are missing (Debian's libc6-dbg).
ensure_glibc_symbols() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  if dpkg-query -W -f='${Status}' libc6-dbg 2>/dev/null | grep -q "install ok installed"; then return 0; fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing libc6-dbg"
  $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libc6-dbg
}

run_tsan() {
  local build="${CORVANTHE_TSAN_BUILD_DIR:-$root/build-tsan}"
  echo "== ThreadSanitizer ($build)"
  ensure_glibc_symbols &&
    configure_and_build "$build" "-O1 -g -fno-omit-frame-pointer -fsanitize=thread" &&
    (cd "$build" &&
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
      ctest --output-on-failure -j"$jobs" -R "$tsan_tests")
}

# Runs the named legs one after the other, then reports each; fails when any failed.
run_legs() {
  local leg status failed=0
  local -a report=()
  for leg in "$@"; do
    status=0
    "run_$leg" || status=$?
    case "$leg" in
      asan) leg="AddressSanitizer + UndefinedBehaviorSanitizer" ;;
      tsan) leg="ThreadSanitizer" ;;
    esac
    if [ "$status" -eq 0 ]; then
      report+=("$leg: passed")
    else
      report+=("$leg: FAILED (exit status $status)")
      failed=1
    fi
  done
  echo "== Summary"
  printf '%s\n' "${report[@]}"
  return "$failed"
}

case "$which" in
  asan) run_legs asan ;;
  tsan) run_legs tsan ;;
  all) run_legs asan tsan ;;
  *) echo "usage: scripts/sanitize.sh [asan|tsan|all]" >&2; exit 2 ;;
esac
