#!/usr/bin/env bash
# Times runavg beside its peers in one run and records one table.
#
#   bench/run_bench.sh              # every program, from a file and through a pipe
#   bench/run_bench.sh threads      # runavg on 1, 2, 4 and a thread per usable CPU, next to
#                                   # cat, read-and-discard and the floors, from a file
#   bench/run_bench.sh threads-by-size   # runavg on 1, 2, 4, 8, a thread per usable CPU and
#                                   # the count it chooses, on files of 1 to 64 MiB
#   RUNAVG_BENCH_RUNS=5 bench/run_bench.sh
#   RUNAVG_BENCH_BASELINE=old/runavg bench/run_bench.sh   # adds rows for an older build
#   RUNAVG_BENCH_PATHS="avx512 avx2" bench/run_bench.sh     # the scanner paths timed
#
# Installs what it lacks (hyperfine, python3, Google Benchmark, the compiler)
# when run as root, else names it. Builds a Release tree in build-bench/
# (RUNAVG_BENCH_BUILD), the benchmark programs included, makes the inputs in
# its data/ unless they are there (20 M small values, 10 M full-range values,
# 10 M in a mixed layout, and one value), checks that every program writes the
# same letters, then times each program with hyperfine, output to /dev/null,
# and prints one table, which it also files in bench/RESULTS.md (or the file
# RUNAVG_BENCH_RESULTS names) under the commit and the machine.
# The full run and the threads run also time runavg on a file of about 1 GB of
# full-range values, which they make for the run and delete after, next to cat
# of the same file and the floors of the run on many threads: the file mapped,
# or read with pread, and its bytes summed, on as many threads as runavg's
# all-threads row. The full run adds the start-up of a one-value input next to
# the scanf loop, and through a pipe a read-and-discard that enlarges its pipe
# to 1 MiB as runavg does. Each scanner path of the list below is timed on
# one thread; one this processor lacks (runavg refuses it) is skipped with a
# note. threads-by-size makes files of 1, 4, 8, 16, 32 and 64 MiB of
# full-range and of small values (RUNAVG_BENCH_SIZES, in MiB) and prints, for
# each, the median time of each thread count, the fastest and the default's
# time over the fastest's; it runs RUNAVG_BENCH_RUNS (5) times a row.
# The Google Benchmark figures for the scanner paths alone are one command further:
#   build-bench/bench/runavg_scanner_bench
# It is not a test: it gates nothing and fails only when a program does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/.ci/common.sh"
source "$root/bench/inputs.sh"
source "$root/bench/results.sh"
mode="${1:-all}"
[[ "$mode" == all || "$mode" == threads || "$mode" == threads-by-size ]] ||
  { echo "usage: $0 [threads|threads-by-size]" >&2; exit 2; }
build="${RUNAVG_BENCH_BUILD:-$root/build-bench}"
data="$build/data"
default_runs=10
[[ "$mode" == threads-by-size ]] && default_runs=5
runs="${RUNAVG_BENCH_RUNS:-$default_runs}"
slow_runs="${RUNAVG_BENCH_SLOW_RUNS:-2}"  # for the std::cin program, which takes seconds

install_packages cmake make g++ libbenchmark-dev hyperfine python3
load="$(bench_load)"
commit="$(bench_commit "$root")"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUNAVG_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$build_jobs" >/dev/null

runavg="$build/runavg"
peers="$build/bench"
hardware="$(nproc)"
unset RUNAVG_THREADS RUNAVG_SCANNER
results="$build/results"
rm -rf "$results"
mkdir -p "$results"

if [[ "$mode" == threads-by-size ]]; then
  read -ra sizes <<< "${RUNAVG_BENCH_SIZES:-1 4 8 16 32 64}"
  counts_timed=(1 2 4 8)
  [[ " ${counts_timed[*]} " == *" $hardware "* ]] || counts_timed+=("$hardware")
  for kind in full small; do
    for size in "${sizes[@]}"; do
      file="$data/$kind-${size}MiB.txt"
      mkdir -p "$data"
      [[ -s "$file" ]] || "$peers/runavg_make_input" "$kind" --bytes $((size << 20)) > "$file"
      expected="$(RUNAVG_THREADS=1 RUNAVG_SCANNER=reference "$runavg" < "$file" | md5sum)"
      # The count runavg takes by default, as the threads benchmark works it out.
      chosen="$(RUNAVG_BENCH_REPEATS=1 "$peers/runavg_threads_bench" "$file" 0 |
        sed -n 's/^| default (\([0-9]*\)) |.*/\1/p')"
      [[ -n "$chosen" ]] || { echo "bench: no default thread count for $file" >&2; exit 1; }
      # The file as an operand and no shell between (hyperfine -N, its output
      # thrown away), since a few milliseconds are all the smaller files take;
      # env starts each count alike.
      commands=()
      for threads in "${counts_timed[@]}" default; do
        setting=(env "RUNAVG_THREADS=$threads")
        [[ "$threads" == default ]] && setting=(env)
        got="$("${setting[@]}" "$runavg" "$file" | md5sum)"
        [[ "$got" == "$expected" ]] || { echo "bench: $threads threads write other letters on $file" >&2; exit 1; }
        commands+=(--command-name "$threads" "${setting[*]} $runavg $file")
      done
      echo "bench: $kind values, $size MiB" >&2
      hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$results/$kind.$size.$chosen.json" \
        "${commands[@]}" >/dev/null
    done
  done
  python3 - "$results" "${counts_timed[@]}" > "$build/table.md" <<'PY'
import json, os, sys
results, counts = sys.argv[1], sys.argv[2:]
print("| values | size (MiB) | " + " | ".join(f"{c} (ms)" for c in counts)
      + " | default (ms) | fastest | default ÷ fastest |")
print("|---|---:|" + "---:|" * len(counts) + "---:|---:|---:|")
files = [name.split(".")[:3] for name in os.listdir(results)]
for kind, size, chosen in sorted(files, key=lambda f: (f[0] != "full", int(f[1]))):
    name = f"{kind}.{size}.{chosen}.json"
    median = {r["command"]: r["median"] for r in json.load(open(os.path.join(results, name)))["results"]}
    fastest = min(counts, key=lambda c: median[c])
    values = "full-range" if kind == "full" else "small"
    cells = [f"**{median[c]*1e3:.1f}**" if c == fastest else f"{median[c]*1e3:.1f}" for c in counts]
    print(f"| {values} | {size} | " + " | ".join(cells) + f" | {median['default']*1e3:.1f} ({chosen}) | "
          f"{fastest} | {median['default']/median[fastest]:.2f} |")
PY
  notes="${load^}; $runs runs a row, each cell the median time in ms of \`env [RUNAVG_THREADS=N] runavg FILE\`"
  notes+=" without a shell, output thrown away; the default is the count runavg chooses (in brackets); the fastest count in bold;"
  notes+=" \`default ÷ fastest\` is the default's time over the fastest count's."
  record_results "$root" "$commit" "bench/run_bench.sh threads-by-size" "$notes" "$build/table.md"
  exit 0
fi

kinds=(small full mixed huge)
[[ "$mode" == all ]] && kinds+=(one)
# The 1 GB file is made for each run and deleted after it.
trap 'rm -f "$data/huge.txt"' EXIT
make_inputs "$build" "$data" "${kinds[@]}"

thread_counts=(2 4)
((hardware > 4)) && thread_counts+=("$hardware")

# The scanner paths timed on one thread, the newest first; a new path's name
# goes here. A path this processor lacks, or this build does not know, is
# skipped with a note, as runavg refuses it.
read -ra scanner_paths <<< "${RUNAVG_BENCH_PATHS:-avx512 avx2 sse2 portable reference}"
paths=()
skipped=""
for path in "${scanner_paths[@]}"; do
  if refusal="$(RUNAVG_THREADS=1 RUNAVG_SCANNER="$path" "$runavg" <<< "1 -1" 2>&1 >/dev/null)"; then
    paths+=("$path")
    continue
  else
    status=$?
  fi
  if ((status == 2)) && [[ "$refusal" == *"is not available on this processor"* ]]; then
    reason="this processor lacks it"
  elif ((status == 2)) && [[ "$refusal" == *"unknown scanner"* ]]; then
    reason="this build has no such path"
  else
    echo "bench: runavg fails with RUNAVG_SCANNER=$path: $refusal" >&2
    exit 1
  fi
  echo "bench: skips the $path path: $reason" >&2
  skipped+=" The $path path is skipped: $reason."
done

# name|command (reading standard input); RUNAVG_SCANNER forces one scanner path
# and RUNAVG_THREADS the number of threads (a regular file only; a pipe is
# always read on one).
programs=("runavg|RUNAVG_THREADS=1 $runavg")
for path in "${paths[@]}"; do
  programs+=("runavg $path|RUNAVG_THREADS=1 RUNAVG_SCANNER=$path $runavg")
done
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
# Through a pipe, the limit with the pipe buffer runavg asks for.
[[ "$mode" == all ]] && programs+=("read and discard, 1 MiB pipe|$peers/peer_read_discard 1048576")
# The floors of the run on many threads, on as many threads as its all-threads row.
floor="mmap and sum, $hardware threads"
programs+=("$floor|$peers/peer_mmap_sum $hardware" "pread and sum, $hardware threads|$peers/peer_pread_sum $hardware")

# The programs that write no letters, so are not checked.
writes_letters() {
  [[ "$1" != cat && "$1" != "read and discard"* && "$1" != "mmap and sum"* && "$1" != "pread and sum"* ]]
}
# Which programs each input and source is worth timing with: the 1 GB file
# only with runavg on its own and on many threads, cat, the limit and the
# floors (the peers would take minutes); the one value only with the programs
# that start as fast; the floors only from a file, the enlarged pipe only
# through a pipe.
times_with() {
  local kind=$1 from=$2 name=$3
  case "$name" in
    "mmap and sum"* | "pread and sum"*) [[ "$from" == file ]] || return 1 ;;
    "read and discard, 1 MiB pipe") [[ "$from" == pipe ]] || return 1 ;;
  esac
  case "$kind" in
    huge) [[ "$name" == runavg || "$name" == "runavg before" || "$name" == *threads || "$name" == cat || "$name" == "read and discard" ]] ;;
    one) [[ "$name" == runavg || "$name" == "runavg before" || "$name" == "scanf loop" || "$name" == "read and discard"* ]] ;;
    *) true ;;
  esac
}

for kind in "${kinds[@]}"; do
  file="$data/$kind.txt"
  expected="$(RUNAVG_THREADS=1 RUNAVG_SCANNER=reference "$runavg" < "$file" | md5sum)"
  for entry in "${programs[@]}"; do
    name="${entry%%|*}"
    command="${entry#*|}"
    writes_letters "$name" || continue
    times_with "$kind" file "$name" || continue
    got="$(sh -c "$command" < "$file" | md5sum)"
    [[ "$got" == "$expected" ]] || { echo "bench: $name writes other letters on $kind" >&2; exit 1; }
  done
  for from in "${modes[@]}"; do
    [[ "$kind" == huge || "$kind" == one ]] && [[ "$from" == pipe ]] && continue
    for i in "${!programs[@]}"; do
      entry="${programs[$i]}"
      name="${entry%%|*}"
      command="${entry#*|}"
      times_with "$kind" "$from" "$name" || continue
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

python3 - "$results" "$data" "$mode" "$floor" "${counts[small]}" "${counts[full]}" "${counts[mixed]}" \
  "${counts[huge]}" "${counts[one]}" > "$build/table.md" <<'PY'
import json, os, sys
results, data, mode, floor = sys.argv[1:5]
values = {kind: int(count) + 1 for kind, count in zip(("small", "full", "mixed", "huge", "one"), sys.argv[5:])}
# Each speed as a ratio to that of a row: column, row, digits.
ratios = [("x limit", "read and discard", 3)]
if mode == "all":
    ratios += [("x 1 MiB pipe", "read and discard, 1 MiB pipe", 3)]
ratios += [("x floor", floor, 3), ("x cat", "cat", 3)]
if mode == "all":
    ratios += [("x std::cin", "std::cin loop", 1), ("x scanf", "scanf loop", 1)]
else:
    ratios += [("x 1 thread", "runavg", 2)]
rows = {}
for name in sorted(os.listdir(results)):
    kind, source, index, _ = name.split(".")
    result = json.load(open(os.path.join(results, name)))["results"][0]
    rows.setdefault((kind, source), []).append(
        (int(index), result["command"], result["mean"], result["stddev"] or 0.0, result["user"], result["system"]))
print("| input | from | program | time (ms) | user (ms) | sys (ms) | MB/s | M values/s | "
      + " | ".join(r[0] for r in ratios) + " |")
print("|---|---|---|---:|---:|---:|---:|---:|" + "---:|" * len(ratios))
for kind in ("small", "full", "mixed", "huge", "one"):
    if not any(key[0] == kind for key in rows):
        continue
    size = os.path.getsize(os.path.join(data, kind + ".txt"))
    for source in ("file", "pipe"):
        if (kind, source) not in rows:
            continue
        entries = sorted(rows[(kind, source)])
        speed = {command: size / mean for _, command, mean, *_ in entries}
        for _, command, mean, stddev, user, system in entries:
            s = speed[command]
            cells = [f"{s/speed[row]:.{digits}f}" if row in speed else "" for _, row, digits in ratios]
            print(f"| {kind} | {source} | {command} | {mean*1e3:.1f} ± {stddev*1e3:.1f} | {user*1e3:.1f} | "
                  f"{system*1e3:.1f} | {s/1e6:.0f} | {values[kind]/mean/1e6:.1f} | " + " | ".join(cells) + " |")
PY
notes="${load^}; $runs runs a row"
[[ "$mode" == all ]] && notes+=" ($slow_runs for the std::cin loop)"
notes+="; rows without a thread count run on one thread; user and sys are the CPU time of all threads."
notes+="$skipped"
[[ -n "${RUNAVG_BENCH_BASELINE:-}" ]] && notes+=" The \`runavg before\` rows are \`$RUNAVG_BENCH_BASELINE\`, timed in the same run."
title="bench/run_bench.sh"
[[ "$mode" == threads ]] && title+=" threads"
record_results "$root" "$commit" "$title" "$notes" "$build/table.md"
