#!/usr/bin/env bash
# Times runavg beside its peers in one run and prints one table.
#
#   bench/run_bench.sh              # build, make the inputs, time, print
#   RUNAVG_BENCH_RUNS=5 bench/run_bench.sh
#
# Builds a Release tree in build-bench/ (the benchmark programs included),
# makes the inputs in build-bench/data/ unless they are there (20 M small
# values, 10 M full-range values, 10 M in a mixed layout), checks that every
# program writes the same letters, then times each program with hyperfine
# from a regular file and through a pipe, output to /dev/null. The Google
# Benchmark figures for the scanner paths alone are one command further:
#   build-bench/bench/runavg_scanner_bench
# It is not a test: it gates nothing and fails only when a program does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${RUNAVG_BENCH_BUILD:-$root/build-bench}"
data="$build/data"
runs="${RUNAVG_BENCH_RUNS:-10}"
slow_runs="${RUNAVG_BENCH_SLOW_RUNS:-2}"  # for the std::cin program, which takes seconds

command -v hyperfine >/dev/null || { echo "bench: hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUNAVG_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

mkdir -p "$data"
declare -A counts=([small]=20000000 [full]=10000000 [mixed]=10000000)
for kind in small full mixed; do
  [[ -s "$data/$kind.txt" ]] || "$build/bench/runavg_make_input" "$kind" "${counts[$kind]}" > "$data/$kind.txt"
done

runavg="$build/runavg"
peers="$build/bench"
hardware="$(nproc)"
# name|command (reading standard input); RUNAVG_SCANNER forces one scanner path
# and RUNAVG_THREADS the number of threads (a regular file only; a pipe is
# always read on one).
programs=(
  "runavg|RUNAVG_THREADS=1 $runavg"
  "runavg sse2|RUNAVG_THREADS=1 RUNAVG_SCANNER=sse2 $runavg"
  "runavg portable|RUNAVG_THREADS=1 RUNAVG_SCANNER=portable $runavg"
  "runavg reference|RUNAVG_THREADS=1 RUNAVG_SCANNER=reference $runavg"
  "runavg 2 threads|RUNAVG_THREADS=2 $runavg"
  "runavg 4 threads|RUNAVG_THREADS=4 $runavg"
  "runavg $hardware threads|RUNAVG_THREADS=$hardware $runavg"
  "cat|cat"
  "std::cin loop|$peers/peer_cin_loop"
  "scanf loop|$peers/peer_scanf_loop"
  "read and discard|$peers/peer_read_discard"
)

results="$build/results"
rm -rf "$results"
mkdir -p "$results"
for kind in small full mixed; do
  file="$data/$kind.txt"
  expected="$(RUNAVG_THREADS=1 RUNAVG_SCANNER=reference "$runavg" < "$file" | md5sum)"
  for entry in "${programs[@]}"; do
    name="${entry%%|*}"
    command="${entry#*|}"
    [[ "$name" == "read and discard" || "$name" == cat ]] && continue
    got="$(sh -c "$command" < "$file" | md5sum)"
    [[ "$got" == "$expected" ]] || { echo "bench: $name writes other letters on $kind" >&2; exit 1; }
  done
  for mode in file pipe; do
    for i in "${!programs[@]}"; do
      entry="${programs[$i]}"
      name="${entry%%|*}"
      command="${entry#*|}"
      if [[ "$mode" == file ]]; then timed="$command < $file > /dev/null"; else timed="cat $file | $command > /dev/null"; fi
      n="$runs"
      warmup=2
      [[ "$name" == "std::cin loop" ]] && { n="$slow_runs"; warmup=0; }
      echo "bench: $kind, $mode, $name" >&2
      hyperfine --style none --warmup "$warmup" --runs "$n" --export-json "$results/$kind.$mode.$i.json" \
        --command-name "$name" "$timed" >/dev/null
    done
  done
done

python3 - "$results" "$data" <<'PY'
import json, os, sys
results, data = sys.argv[1], sys.argv[2]
values = {"small": 20_000_001, "full": 10_000_001, "mixed": 10_000_001}
rows = {}
for name in sorted(os.listdir(results)):
    kind, mode, index, _ = name.split(".")
    result = json.load(open(os.path.join(results, name)))["results"][0]
    rows.setdefault((kind, mode), []).append((int(index), result["command"], result["mean"], result["stddev"] or 0.0))
print("| input | from | program | time (ms) | MB/s | M values/s | x limit | x std::cin | x scanf |")
print("|---|---|---|---:|---:|---:|---:|---:|---:|")
for kind in ("small", "full", "mixed"):
    size = os.path.getsize(os.path.join(data, kind + ".txt"))
    for mode in ("file", "pipe"):
        entries = sorted(rows[(kind, mode)])
        speed = {command: size / mean for _, command, mean, _ in entries}
        for _, command, mean, stddev in entries:
            s = speed[command]
            print(f"| {kind} | {mode} | {command} | {mean*1e3:.1f} ± {stddev*1e3:.1f} | {s/1e6:.0f} | "
                  f"{values[kind]/mean/1e6:.1f} | {s/speed['read and discard']:.3f} | "
                  f"{s/speed['std::cin loop']:.1f} | {s/speed['scanf loop']:.1f} |")
PY
