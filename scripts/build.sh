#!/usr/bin/env bash
# Configures and builds Corvanthe into build/ (or $CORVANTHE_BUILD_DIR), with as many
# compiles at once as the CPUs and the available memory allow (scripts/jobs.sh;
# CMAKE_BUILD_PARALLEL_LEVEL sets the count).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANTHE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
source "$root/scripts/jobs.sh"
cmake --build "$build" -j"$(build_jobs "$CORVANTHE_COMPILE_MIB")"
