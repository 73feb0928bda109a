#!/usr/bin/env bash
# Fuzzes one target with AFL++ under AddressSanitizer and UndefinedBehaviorSanitizer for a
# bounded time, and fails when a crash was found. Not part of the default test run (there,
# each target replays its corpus as the test fuzz_replay_TARGET).
#   scripts/fuzz.sh [TARGET] [SECONDS]   or   scripts/fuzz.sh [SECONDS] [TARGET]
# (default json_reader, 60). The targets, with their harness, corpus, dictionary and
# sources, are the rows of apps/desktop/fuzz/targets.txt (json_reader, the JSON text reader;
# lua_reader, the saved-variables reader; market_scanner, the market scanner and auction
# readers; market_cbor, Auctionator's packed realm values) and of
# packages/combat-log/fuzz/targets.txt (log_fields, fields and field values; log_stamp, time
# stamps; log_line, whole lines through the analysis and the event query).
# Build and findings go to build-fuzz/TARGET/ (or $CORVANTHE_FUZZ_BUILD_DIR/TARGET/). Sources
# compiled one by one run as many at once as scripts/jobs.sh allows for a sanitized compile
# (CMAKE_BUILD_PARALLEL_LEVEL sets the count).
set -euo pipefail
name="json_reader"
if [ $# -gt 0 ] && ! [[ "$1" =~ ^[0-9]+$ ]]; then
  name="$1"
  shift
fi
seconds="${1:-60}"
if [ $# -gt 1 ]; then name="$2"; fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
desktop="$root/apps/desktop"
combat="$root/packages/combat-log"
tables=("$desktop/fuzz/targets.txt" "$combat/fuzz/targets.txt")
row="$(awk -v name="$name" '$1 == name { print; exit }' "${tables[@]}")"
if [ -z "$row" ]; then
  known="$(awk '!/^#/ && NF { printf "%s%s", sep, $1; sep = ", " }' "${tables[@]}")"
  echo "unknown fuzz target: $name ($known)" >&2
  exit 2
fi
read -r _ harness corpus dictionary rest <<<"$row"
read -ra patterns <<<"$rest"
harness="$root/$harness"
corpus="$root/$corpus"
dict=()
if [ "$dictionary" != "-" ]; then dict=(-x "$root/$dictionary"); fi
extra_sources=()
shopt -s nullglob
for pattern in "${patterns[@]}"; do
  matched=("$root"/$pattern)
  if [ ${#matched[@]} -eq 0 ]; then
    echo "fuzz target $name: no source at $pattern" >&2
    exit 2
  fi
  extra_sources+=("${matched[@]}")
done
shopt -u nullglob
build="${CORVANTHE_FUZZ_BUILD_DIR:-$root/build-fuzz}/$name"
target="$build/${name}_fuzz"
findings="$build/findings"

# AFL++ stays out of the default install list; fetch it here when it is missing.
if ! command -v afl-fuzz >/dev/null 2>&1 || ! command -v afl-g++-fast >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing afl++"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends afl++
fi
afl_lib="$(dirname "$(command -v afl-fuzz)")/../lib/afl"
[ -d "$afl_lib" ] || afl_lib=/usr/lib/afl

mkdir -p "$build"
# Only what the target needs: the harness and the sources it calls (the records are headers).
sources=("$harness" "${extra_sources[@]}")
flags=(-std=c++23 -O1 -g -fno-omit-frame-pointer -pthread -I"$desktop/src" -I"$root/packages/records/include"
  -I"$combat/include")

# Preferred: AFL++'s GCC plugin with its libFuzzer-style driver (-fsanitize=fuzzer). The
# plugin refuses to load when the distribution updated GCC after building AFL++ (their
# version strings then differ). In that case GCC's own -fsanitize-coverage=trace-pc feeds
# AFL++'s coverage map through a small shim, linked with the same runtime and driver, so
# the target still runs persistent, with in-memory test cases.
probe="$build/probe"
mkdir -p "$probe"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
if AFL_QUIET=1 AFL_USE_ASAN=1 afl-g++-fast -std=c++23 -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" \
  >"$probe/log" 2>&1; then
  mode="afl-g++-fast (GCC plugin)"
  AFL_QUIET=1 AFL_USE_ASAN=1 AFL_USE_UBSAN=1 afl-g++-fast "${flags[@]}" -fsanitize=fuzzer \
    "${sources[@]}" -lfmt -lz -pthread -o "$target"
else
  mode="g++ -fsanitize-coverage=trace-pc (the GCC plugin would not load: $(grep -o 'GCC and plugin[^\[]*' "$probe/log" | head -1 | tr -d '\033'))"
  cat >"$probe/trace_pc.c" <<'C'
/* Each instrumented block reports its address; AFL++ records the edge in its map. */
#include <stdint.h>
void __afl_trace(const uint32_t location);
void __sanitizer_cov_trace_pc(void) {
  uintptr_t pc = (uintptr_t)__builtin_return_address(0);
  __afl_trace((uint32_t)((pc ^ (pc >> 16) ^ (pc >> 32)) & 0xFFFF));
}
C
  sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=all)
  gcc -O2 -c "$probe/trace_pc.c" -o "$build/trace_pc.o"
  source "$root/scripts/jobs.sh"
  jobs="$(build_jobs "$CORVANTHE_SANITIZED_COMPILE_MIB")"
  failed="$build/compile-failed"
  rm -f "$failed"
  objects=()
  for src in "${sources[@]}"; do
    obj="$build/$(basename "$src" .cpp).o"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (g++ "${flags[@]}" "${sanitize[@]}" -fsanitize-coverage=trace-pc -c "$src" -o "$obj" || touch "$failed") &
    objects+=("$obj")
  done
  wait
  if [ -e "$failed" ]; then
    echo "fuzz target $name: a source did not compile" >&2
    exit 2
  fi
  g++ "${sanitize[@]}" "${objects[@]}" "$build/trace_pc.o" "$afl_lib/afl-compiler-rt.o" "$afl_lib/libAFLDriver.a" \
    -lfmt -lz -pthread -o "$target"
fi
echo "Built $target with $mode"

rm -rf "$findings"
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
export ASAN_OPTIONS="abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:symbolize=0"
afl-fuzz -V "$seconds" -i "$corpus" -o "$findings" "${dict[@]}" \
  -- "$target" >"$build/afl-fuzz.log" 2>&1 || {
  tail -30 "$build/afl-fuzz.log"
  echo "afl-fuzz failed to run" >&2
  exit 2
}

stats="$findings/default/fuzzer_stats"
stat_of() { awk -F' *: *' -v k="$1" '$1 == k { print $2 }' "$stats"; }
crashes=$(find "$findings/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
echo "fuzzed ${seconds}s: $(stat_of execs_done) execs ($(stat_of execs_per_sec)/s), $(stat_of corpus_count) paths," \
  "$(stat_of bitmap_cvg) map coverage, $crashes crashes, $(stat_of saved_hangs) hangs"
if [ "$crashes" -gt 0 ]; then
  echo "Crashing inputs in $findings/default/crashes; the first, replayed:" >&2
  first="$(find "$findings/default/crashes" -type f -name 'id:*' | sort | head -1)"
  ASAN_OPTIONS=symbolize=1 UBSAN_OPTIONS=print_stacktrace=1:symbolize=1 "$target" "$first" 2>&1 | tail -40 >&2 || true
  exit 1
fi
