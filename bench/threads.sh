#!/bin/bash
# Throughput of runavg on 1, 2, 4 and all hardware threads, next to cat of
# the same file, all in one run: 10 M values from the whole 32-bit range and
# 20 M small values (0..999), each file ending in the terminator -1.
#
# Usage: bench/threads.sh [PATH_TO_RUNAVG]   (default: build/runavg)
# BENCH_RUNS (default 10) sets the timed runs per row; BENCH_DATA (default
# build/bench-data) where the generated files are kept between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runavg=$(realpath "${1:-$root/build/runavg}")
data=${BENCH_DATA:-$root/build/bench-data}
runs=${BENCH_RUNS:-10}
hardware=$(nproc)
mkdir -p "$data"

# Writes $2 values from awk expression $3 (never -1) to $1, then -1.
generate() {
  local file=$1 count=$2 expression=$3
  [ -s "$file" ] && return
  awk -v count="$count" 'BEGIN { srand(1); for (i = 0; i < count; i++) {
      v = '"$expression"'; if (v == -1) v = 0; printf "%d\n", v }
    print -1 }' >"$file.tmp"
  mv "$file.tmp" "$file"
}
generate "$data/full-range.txt" 10000000 \
  'int(rand() * 65536) * 65536 + int(rand() * 65536) - 2147483648'
generate "$data/small.txt" 20000000 'int(rand() * 1000)'

thread_counts=(1 2 4)
[ "$hardware" -gt 4 ] && thread_counts+=("$hardware")

rows=()
for input in full-range small; do
  file=$data/$input.txt
  bytes=$(stat -c %s "$file")
  # Every thread count must write the same letters.
  expected=$(RUNAVG_THREADS=1 "$runavg" <"$file" | md5sum)
  commands=(-n cat "cat '$file' >/dev/null")
  for threads in "${thread_counts[@]}"; do
    got=$(RUNAVG_THREADS=$threads "$runavg" <"$file" | md5sum)
    if [ "$got" != "$expected" ]; then
      echo "runavg on $threads threads wrote other letters than on 1" >&2
      exit 1
    fi
    commands+=(-n "runavg, $threads threads" "RUNAVG_THREADS=$threads '$runavg' <'$file' >/dev/null")
  done
  json=$data/$input.json
  hyperfine --style none --warmup 3 --runs "$runs" --export-json "$json" "${commands[@]}" >/dev/null
  # One row per command: input, command, mean ms, MB/s, share of cat's speed,
  # speed-up over one thread.
  while IFS= read -r row; do rows+=("$row"); done < <(jq -r --argjson bytes "$bytes" '
    .results as $r
    | ($r[] | select(.command == "cat") | .mean) as $cat
    | ($r[] | select(.command == "runavg, 1 threads") | .mean) as $one
    | $r[]
    | [.command, (.mean * 1000), (.stddev * 1000), ($bytes / .mean / 1e6), (100 * $cat / .mean),
       (if .command == "cat" then null else $one / .mean end)]
    | @tsv' "$json" | sed "s/^/$input	$((bytes / 1000000)) MB	/")
done

echo "runavg $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), $hardware hardware threads, $(uname -m), $runs runs each"
echo
printf '| %-10s | %-6s | %-18s | %9s | %7s | %8s | %7s | %8s |\n' \
  input size command "mean ms" "± ms" "MB/s" "of cat" "speed-up"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------ -------- -------------------- ----------- \
  --------- ---------- --------- ----------
for row in "${rows[@]}"; do
  IFS=$'\t' read -r input size command mean stddev rate share speedup <<<"$row"
  command=${command/1 threads/1 thread}
  if [ -z "$speedup" ]; then speedup=-; else speedup=$(printf '%.2fx' "$speedup"); fi
  printf '| %-10s | %-6s | %-18s | %9.1f | %7.1f | %8.0f | %6.0f%% | %8s |\n' \
    "$input" "$size" "$command" "$mean" "$stddev" "$rate" "$share" "$speedup"
done
