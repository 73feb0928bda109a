# shellcheck shell=bash disable=SC2034
# Sourced by the scripts that build: how many compiles may run at once on this machine.
#   build_jobs MIB   prints the job count for compiles that each take up to MIB MiB at their
#                    peak: as many as the CPUs this shell may run on (`nproc` follows its
#                    CPU set) and the available memory (MemAvailable) holds, at least one.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is taken as it is.

# Peak memory of the heaviest compile with some room: g++ 12 of
# apps/desktop/tests/codex_sync_test.cpp, measured with /usr/bin/time (maximum resident set),
# takes 1.71 GiB as the ordinary build compiles it (-O2 -g), 2.26 GiB under AddressSanitizer
# with UndefinedBehaviorSanitizer and 1.75 GiB under ThreadSanitizer.
CORVANTHE_COMPILE_MIB=2048
CORVANTHE_SANITIZED_COMPILE_MIB=2816

build_jobs() {
  local per_job="${1:-$CORVANTHE_COMPILE_MIB}"
  if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
    echo "$CMAKE_BUILD_PARALLEL_LEVEL"
    return
  fi
  local cpus available_kib jobs
  cpus="$(nproc 2>/dev/null || echo 1)"
  available_kib="$(awk '$1 == "MemAvailable:" { print $2; exit }' /proc/meminfo 2>/dev/null || true)"
  jobs="$cpus"
  if [ -n "$available_kib" ]; then
    local fit=$((available_kib / (per_job * 1024)))
    if [ "$fit" -lt "$jobs" ]; then jobs="$fit"; fi
  fi
  if [ "$jobs" -lt 1 ]; then jobs=1; fi
  echo "$jobs"
}
