#!/usr/bin/env bash
# Times the 32-bit Windows build under wine beside the Linux build, on one
# thread and on as many as the program chooses, and prints one table, which
# it also files in bench/RESULTS.md (or the file RUNAVG_BENCH_RESULTS names)
# under the commit and the machine.
#
#   bench/run_wine_bench.sh
#   RUNAVG_BENCH_RUNS=5 bench/run_wine_bench.sh
#   RUNAVG_BENCH_BASELINE_EXE=old/runavg.exe bench/run_wine_bench.sh   # adds rows for an older exe
#
# Builds a Release runavg.exe in build-bench-win/ (RUNAVG_BENCH_WIN_BUILD) and
# uses the Linux Release tree and inputs of bench/run_bench.sh (build-bench/,
# RUNAVG_BENCH_BUILD), making them if they are not there. The times are end to
# end; a file of one value gives the start-up (for the exe mostly wine and the
# interpreter behind PAUSE, 90 to 130 ms, which varies by more than the work on
# the other inputs takes, so no time here is given net of it: the in-process
# figures of runavg_threads_bench are the ones for the work itself). It is not
# a test: it gates nothing and fails only when a program does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/.ci/common.sh"
source "$root/.ci/wine.sh"
source "$root/bench/inputs.sh"
source "$root/bench/results.sh"
build="${RUNAVG_BENCH_BUILD:-$root/build-bench}"
build_win="${RUNAVG_BENCH_WIN_BUILD:-$root/build-bench-win}"
data="$build/data"
# Wine's start-up varies by tens of milliseconds from run to run, so many
# runs are needed for a net time to mean anything.
runs="${RUNAVG_BENCH_RUNS:-30}"

install_packages cmake make g++ libbenchmark-dev hyperfine python3
load="$(bench_load)"
commit="$(bench_commit "$root")"
install_wine
start_wine
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUNAVG_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$build_jobs" >/dev/null
cmake -S "$root" -B "$build_win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_win" -j"$build_jobs" --target runavg >/dev/null

kinds=(one small full mixed)
make_inputs "$build" "$data" "${kinds[@]}"

unset RUNAVG_THREADS RUNAVG_SCANNER
exe="$build_win/runavg.exe"
# name|command reading standard input
programs=(
  "Linux, 1 thread|RUNAVG_THREADS=1 $build/runavg"
  "Linux, threads it chooses|$build/runavg"
  "exe, 1 thread|RUNAVG_THREADS=1 wine $exe"
  "exe, threads it chooses|wine $exe"
)
if [[ -n "${RUNAVG_BENCH_BASELINE_EXE:-}" ]]; then
  baseline="$(realpath "$RUNAVG_BENCH_BASELINE_EXE")"
  [[ -f "$baseline" ]] || { echo "bench: $RUNAVG_BENCH_BASELINE_EXE is not a file" >&2; exit 2; }
  programs+=(
    "exe before, 1 thread|RUNAVG_THREADS=1 wine $baseline"
    "exe before, threads it chooses|wine $baseline"
  )
fi

results="$build_win/results"
rm -rf "$results"
mkdir -p "$results"
for kind in "${kinds[@]}"; do
  file="$data/$kind.txt"
  letters="$(RUNAVG_THREADS=1 RUNAVG_SCANNER=reference "$build/runavg" < "$file" | wc -c)"
  expected="$(RUNAVG_THREADS=1 RUNAVG_SCANNER=reference "$build/runavg" < "$file" | md5sum)"
  for i in "${!programs[@]}"; do
    name="${programs[$i]%%|*}"
    command="${programs[$i]#*|}"
    # The letters, less the prompt of the exe's PAUSE, which follows them on
    # standard output.
    got="$(sh -c "$command" < "$file" 2>/dev/null | head -c "$letters" | md5sum)"
    [[ "$got" == "$expected" ]] || { echo "bench: $name writes other letters on $kind" >&2; exit 1; }
    echo "bench: $kind, $name" >&2
    hyperfine --style none --warmup 2 --runs "$runs" --export-json "$results/$kind.$i.json" \
      --command-name "$name" "$command < $file > /dev/null 2>&1" >/dev/null 2>&1
  done
done

python3 - "$results" "$data" "${#programs[@]}" > "$build_win/table.md" <<'PY'
import json, os, sys
results, data, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
def load(kind, i):
    r = json.load(open(os.path.join(results, f"{kind}.{i}.json")))["results"][0]
    return r["command"], r["mean"], r["stddev"] or 0.0
print("| input | program | time (ms) | MB/s | x Linux 1 thread |")
print("|---|---|---:|---:|---:|")
for kind in ("one", "small", "full", "mixed"):
    size = os.path.getsize(os.path.join(data, kind + ".txt"))
    linux = load(kind, 0)[1]
    for i in range(count):
        name, mean, stddev = load(kind, i)
        speed = f"{size/mean/1e6:.0f}" if kind != "one" else ""
        print(f"| {kind} | {name} | {mean*1e3:.1f} ± {stddev*1e3:.1f} | {speed} | {mean/linux:.2f} |")
PY
notes="Wine $(wine --version | sed 's/^wine-//'); $load; $runs runs a row, end to end (the exe's times include wine's start-up and the PAUSE)."
[[ -n "${RUNAVG_BENCH_BASELINE_EXE:-}" ]] && notes+=" The \`exe before\` rows are \`$RUNAVG_BENCH_BASELINE_EXE\`."
record_results "$root" "$commit" "bench/run_wine_bench.sh" "$notes" "$build_win/table.md"
