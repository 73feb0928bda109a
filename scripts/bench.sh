#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/ or $CORVANTHE_BENCH_BUILD_DIR) and runs
# them. In the same run it times Python's json.load of the very state.json that
# state_bench reads, so the two figures can be read side by side; installer_bench times
# `unzip -q` and `bsdtar -xf` of its archive itself, wtf_backup_bench `zip -r -q` of its
# WTF folder and `unzip -q` and `bsdtar -xf` of its snapshot (both benchmarks also time each
# unpacking tool followed by `sync -f` of its output, as durable as the install and the
# restore), lua_reader_bench `lua5.1 -e dofile(...)` of its
# generated CorvantheCompanion.lua (the tools installed here when missing), codex_sync_bench
# `lua5.1` of its generated file and python3's json.load of the spool and ledger it reads;
# guide_dataset_bench builds the guide from a full-size route whose three files python3's
# json.load reads too; preview_bench times the local combat-log preview of a generated 1 GB log
# of each layout beside `wc -l` of it, with its peak memory; atomic_write_bench saves a 4 KiB
# and a 200 KiB settings file through the file writer beside a plain temporary-file rename of
# the same text, both in $CORVANTHE_BENCH_DIR (else the system's temporary folder). The build
# runs as many compiles at once as scripts/jobs.sh allows (CMAKE_BUILD_PARALLEL_LEVEL sets the
# count).
#   scripts/bench.sh [benchmark flags, e.g. --benchmark_filter=Load]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANTHE_BENCH_BUILD_DIR:-$root/build-bench}"
bench_src="$root/apps/desktop/bench"

bash "$root/scripts/install-deps.sh" --bench

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVANTHE_BUILD_SHELL=OFF -DCORVANTHE_BUILD_TESTS=OFF -DCORVANTHE_BUILD_BENCH=ON >/dev/null

targets=()
for src in "$bench_src"/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no benchmarks in $bench_src" >&2
  exit 1
fi
source "$root/scripts/jobs.sh"
cmake --build "$build" -j"$(build_jobs "$CORVANTHE_COMPILE_MIB")" --target "${targets[@]}" combat_log_bench

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The full-size guide route that guide_dataset_bench builds the built-in dataset from.
guide="$work/guide"
python3 "$root/apps/desktop/tools/make_guide_data.py" "$root/apps/desktop/tools/guide_data" "$guide" --synthetic
export CORVANTHE_GUIDE_BENCH_DATA="$guide"

for name in "${targets[@]}"; do
  echo "== $name"
  "$build/apps/desktop/$name" "$@"
done
# The combat-log library's own benchmark (a generated ~1 GB log beside wc -l, Python, gzip, pigz;
# the archives flushed to disk, ours and pigz -6 in alternating rounds, each round printed).
echo "== combat_log_bench"
CORVANTHE_BENCH_DIR="${CORVANTHE_BENCH_DIR:-$work}" "$build/packages/combat-log/combat_log_bench" "$@"

# The reference: CPython's json module on the same file, read from disk as load_state does.
state="$work/state.json"
"$build/apps/desktop/state_bench" --write-state="$state"
echo "== python3 json.load of the same state.json ($(stat -c %s "$state") bytes)"
python3 - "$state" <<'PY'
import json, sys, timeit

path = sys.argv[1]

def load():
    with open(path, encoding="utf-8") as f:
        json.load(f)

data = json.load(open(path, encoding="utf-8"))
addons = sum(len(v) for v in data["clients"].values())

def dump():
    json.dumps(data, indent=2, ensure_ascii=False)

for label, fn in (("json.load (read + parse)", load), ("json.dumps(indent=2)", dump)):
    number, _ = timeit.Timer(fn).autorange()
    number = max(number, 20)
    best = min(timeit.repeat(fn, number=number, repeat=7)) / number
    print(f"{label:<28} {best * 1e6:10.0f} us per call  (best of 7 x {number}; {addons} add-ons)")
print(f"python {sys.version.split()[0]}")
PY

# The reference for guide_dataset_bench: json.load of the same three guide files.
echo "== python3 json.load of the same guide files ($(cat "$guide"/*.json | wc -c) bytes)"
python3 - "$guide" <<'PY'
import json, os, sys, timeit

folder = sys.argv[1]
names = ["forever_guide.json", "forever_guide_30_60.json", "forever_class_guides.json"]

def load():
    for name in names:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            json.load(f)

number, _ = timeit.Timer(load).autorange()
best = min(timeit.repeat(load, number=number, repeat=7)) / number
print(f"{'json.load of the three files':<28} {best * 1e3:10.1f} ms per call  (best of 7 x {number})")
PY
