#!/usr/bin/env bash
# Times runavg beside its peers in one run and records one table.
#
#   bench/run_bench.sh              # every program, from a file and through a pipe
#   bench/run_bench.sh threads      # runavg on 1, 2, 4 and a thread per usable CPU, next to
#                                   # cat and read-and-discard, from a file
#   RUNAVG_BENCH_RUNS=5 bench/run_bench.sh
#   RUNAVG_BENCH_BASELINE=old/runavg bench/run_bench.sh   # adds rows for an older build
#
# Installs what it lacks (hyperfine, python3, Google Benchmark, the compiler)
# when run as root, else names it. Builds a Release tree in build-bench/
# (RUNAVG_BENCH_BUILD), the benchmark programs included, makes the inputs in
# its data/ unless they are there (20 M small values, 10 M full-range values,
# 10 M in a mixed layout, and one value), checks that every program writes the
# same letters, then times each program with hyperfine, output to /dev/null,
# and prints one table, which it also files in bench/RESULTS.md (or the file
# RUNAVG_BENCH_RESULTS names) under the commit and the machine.
# The full run also times runavg on a file of about 1 GB of full-range values,
# which it makes for the run and deletes after, next to cat of the same file,
# and the start-up of a one-value input next to the scanf loop. The Google
# Benchmark figures for the scanner paths alone are one command further:
#   build-bench/bench/runavg_scanner_bench
# It is not a test: it gates nothing and fails only when a program does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/.ci/common.sh"
source "$root/bench/inputs.sh"
source "$root/bench/results.sh"
mode="${1:-all}"
[[ "$mode" == all || "$mode" == threads ]] || { echo "usage: $0 [threads]" >&2; exit 2; }
build="${RUNAVG_BENCH_BUILD:-$root/build-bench}"
data="$build/data"
runs="${RUNAVG_BENCH_RUNS:-10}"
slow_runs="${RUNAVG_BENCH_SLOW_RUNS:-2}"  # for the std::cin program, which takes seconds

install_packages cmake make g++ libbenchmark-dev hyperfine python3
load="$(bench_load)"
commit="$(bench_commit "$root")"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUNAVG_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$build_jobs" >/dev/null

kinds=(small full mixed)
[[ "$mode" == all ]] && kinds+=(huge one)
# The 1 GB file is made for each run and deleted after it.
trap 'rm -f "$data/huge.txt"' EXIT
make_inputs "$build" "$data" "${kinds[@]}"

runavg="$build/runavg"
peers="$build/bench"
hardware="$(nproc)"
thread_counts=(2 4)
((hardware > 4)) && thread_counts+=("$hardware")
# name|command (reading standard input); RUNAVG_SCANNER forces one scanner path
# and RUNAVG_THREADS the number of threads (a regular file only; a pipe is
# always read on one).
programs=("runavg|RUNAVG_THREADS=1 $runavg")
if [[ "$mode" == all ]]; then
  programs+=(
    "runavg sse2|RUNAVG_THREADS=1 RUNAVG_SCANNER=sse2 $runavg"
    "runavg portable|RUNAVG_THREADS=1 RUNAVG_SCANNER=portable $runavg"
    "runavg reference|RUNAVG_THREADS=1 RUNAVG_SCANNER=reference $runavg"
  )
fi
for threads in "${thread_counts[@]}"; do
  programs+=("runavg $threads threads|RUNAVG_THREADS=$threads $runavg")
done
# An older build of runavg, timed in the same run, gives a before-and-after table.
if [[ -n "${RUNAVG_BENCH_BASELINE:-}" ]]; then
  baseline="$(realpath "$RUNAVG_BENCH_BASELINE")"
  [[ -x "$baseline" ]] || { echo "bench: $RUNAVG_BENCH_BASELINE is not a program" >&2; exit 2; }
  programs+=("runavg before|RUNAVG_THREADS=1 $baseline")
  programs+=("runavg before $hardware threads|RUNAVG_THREADS=$hardware $baseline")
fi
programs+=("cat|cat")
if [[ "$mode" == all ]]; then
  programs+=("std::cin loop|$peers/peer_cin_loop" "scanf loop|$peers/peer_scanf_loop")
  modes=(file pipe)
else
  modes=(file)
fi
programs+=("read and discard|$peers/peer_read_discard")

# Which programs each input is worth timing with: the 1 GB file only with
# runavg on its own and on many threads, cat and the limit (the peers would
# take minutes); the one value only with the programs that start as fast.
times_with() {
  local kind=$1 name=$2
  case "$kind" in
    huge) [[ "$name" == runavg || "$name" == "runavg before" || "$name" == *threads || "$name" == cat || "$name" == "read and discard" ]] ;;
    one) [[ "$name" == runavg || "$name" == "runavg before" || "$name" == "scanf loop" || "$name" == "read and discard" ]] ;;
    *) true ;;
  esac
}

results="$build/results"
rm -rf "$results"
mkdir -p "$results"
for kind in "${kinds[@]}"; do
  file="$data/$kind.txt"
  expected="$(RUNAVG_THREADS=1 RUNAVG_SCANNER=reference "$runavg" < "$file" | md5sum)"
  for entry in "${programs[@]}"; do
    name="${entry%%|*}"
    command="${entry#*|}"
    [[ "$name" == "read and discard" || "$name" == cat ]] && continue
    times_with "$kind" "$name" || continue
    got="$(sh -c "$command" < "$file" | md5sum)"
    [[ "$got" == "$expected" ]] || { echo "bench: $name writes other letters on $kind" >&2; exit 1; }
  done
  for from in "${modes[@]}"; do
    for i in "${!programs[@]}"; do
      entry="${programs[$i]}"
      name="${entry%%|*}"
      command="${entry#*|}"
      times_with "$kind" "$name" || continue
      [[ "$kind" == huge || "$kind" == one ]] && [[ "$from" == pipe ]] && continue
      if [[ "$from" == file ]]; then timed="$command < $file > /dev/null"; else timed="cat $file | $command > /dev/null"; fi
      n="$runs"
      warmup=2
      [[ "$name" == "std::cin loop" ]] && { n="$slow_runs"; warmup=0; }
      echo "bench: $kind, $from, $name" >&2
      hyperfine --style none --warmup "$warmup" --runs "$n" --export-json "$results/$kind.$from.$i.json" \
        --command-name "$name" "$timed" >/dev/null
    done
  done
done

python3 - "$results" "$data" "$mode" "${counts[small]}" "${counts[full]}" "${counts[mixed]}" \
  "${counts[huge]}" "${counts[one]}" > "$build/table.md" <<'PY'
import json, os, sys
results, data, mode = sys.argv[1:4]
values = {kind: int(count) + 1 for kind, count in zip(("small", "full", "mixed", "huge", "one"), sys.argv[4:])}
# Each speed as a ratio to that of a row: column, row, digits.
ratios = [("x limit", "read and discard", 3)]
if mode == "all":
    ratios += [("x std::cin", "std::cin loop", 1), ("x scanf", "scanf loop", 1)]
else:
    ratios += [("x 1 thread", "runavg", 2)]
rows = {}
for name in sorted(os.listdir(results)):
    kind, source, index, _ = name.split(".")
    result = json.load(open(os.path.join(results, name)))["results"][0]
    rows.setdefault((kind, source), []).append((int(index), result["command"], result["mean"], result["stddev"] or 0.0))
print("| input | from | program | time (ms) | MB/s | M values/s | " + " | ".join(r[0] for r in ratios) + " |")
print("|---|---|---|---:|---:|---:|" + "---:|" * len(ratios))
for kind in ("small", "full", "mixed", "huge", "one"):
    if not any(key[0] == kind for key in rows):
        continue
    size = os.path.getsize(os.path.join(data, kind + ".txt"))
    for source in ("file", "pipe"):
        if (kind, source) not in rows:
            continue
        entries = sorted(rows[(kind, source)])
        speed = {command: size / mean for _, command, mean, _ in entries}
        for _, command, mean, stddev in entries:
            s = speed[command]
            cells = [f"{s/speed[row]:.{digits}f}" if row in speed else "" for _, row, digits in ratios]
            print(f"| {kind} | {source} | {command} | {mean*1e3:.1f} ± {stddev*1e3:.1f} | {s/1e6:.0f} | "
                  f"{values[kind]/mean/1e6:.1f} | " + " | ".join(cells) + " |")
PY
notes="${load^}; $runs runs a row"
[[ "$mode" == all ]] && notes+=" ($slow_runs for the std::cin loop)"
notes+="; rows without a thread count run on one thread."
[[ -n "${RUNAVG_BENCH_BASELINE:-}" ]] && notes+=" The \`runavg before\` rows are \`$RUNAVG_BENCH_BASELINE\`, timed in the same run."
title="bench/run_bench.sh"
[[ "$mode" == threads ]] && title+=" threads"
record_results "$root" "$commit" "$title" "$notes" "$build/table.md"
