#!/bin/bash
# The program on a real file: every thread count gives the bytes, the message
# and the status of RUNAVG_THREADS=1, with standard output a file or a pipe,
# standard input part-read already, and a reader that goes away early; a file
# left just after the terminator; a limit on address space; and without
# RUNAVG_THREADS no more threads than there are CPUs to run on.
# Usage: parallel_cli_test.sh PATH_TO_RUNAVG [sanitized]
# A sanitized build reserves far more address space than any limit here
# allows, and starts threads of its own, so it skips those runs.
set -u
runavg=${1:?usage: $0 PATH_TO_RUNAVG [sanitized]}
sanitized=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
threads_all=$(nproc)
passed=0
failed=0

# Runs runavg with RUNAVG_THREADS=$1 on $2 (a shell snippet that feeds it
# standard input and takes its output), leaving out.N, err.N and status.N.
run() {
  local threads=$1 how=$2
  RUNAVG_THREADS=$threads bash -c "$how" _ "$runavg" >"$work/out.$threads" 2>"$work/err.$threads"
  echo $? >"$work/status.$threads"
}

check() {
  local name=$1 input=$2 how=$3
  run 1 "$how"
  local ok=1
  for threads in 2 3 "$threads_all"; do
    run "$threads" "$how"
    for part in out err status; do
      if ! cmp -s "$work/$part.1" "$work/$part.$threads"; then
        echo "FAIL: $name: $part differs with $threads threads" >&2
        head -c 300 "$work/$part.$threads" >&2; echo >&2
        ok=0
      fi
    done
  done
  if [ "$(cat "$work/status.1")" != "$4" ]; then
    echo "FAIL: $name: status $(cat "$work/status.1"), expected $4" >&2
    ok=0
  fi
  if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# About 6 MiB of values from the whole 32-bit range over many lines, then
# whatever the case appends.
awk 'BEGIN { srand(3); for (i = 0; i < 600000; i++) {
  v = int(rand() * 65536) * 65536 + int(rand() * 65536) - 2147483648
  if (v == -1) v = 0
  printf "%d%s", v, (i % 7 == 0 ? "\n" : " ") } }' >"$work/values"

{ cat "$work/values"; echo -1; echo 5 6 7; } >"$work/terminated"
{ cat "$work/values"; echo " 12 zz -1"; } >"$work/failing"
cat "$work/values" >"$work/unterminated"
{ head -n 40000 "$work/values"; echo " 2147483648 -1"; cat "$work/values"; echo -1; } >"$work/out_of_range"
# Far more letters than a pipe holds (standard output may ask for 1 MiB).
{ cat "$work/values" "$work/values" "$work/values" "$work/values"; echo -1; } >"$work/long"
# Enough for a thread per CPU on 4 CPUs, each with its share of the file.
{ for i in 1 2 3 4 5 6; do cat "$work/values"; done; echo -1; } >"$work/large"

check "terminator" terminated '"$1" < '"$work/terminated" 0
check "failure at the end" failing '"$1" < '"$work/failing" 1
check "no terminator" unterminated '"$1" < '"$work/unterminated" 1
check "out of range in the middle" out_of_range '"$1" < '"$work/out_of_range" 1
check "output to a pipe" terminated '"$1" < '"$work/terminated"' | cat' 0
check "input read in part already" failing '{ read -r line; "$1"; } < '"$work/failing" 1
check "reader goes away" long '"$1" < '"$work/long"' | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}' 1
check "input from a pipe" terminated 'cat '"$work/terminated"' | "$1"' 0
# Files named on the command line take the same path as a file on standard
# input, each one after the other.
check "a file named" terminated '"$1" '"$work/terminated" 0
check "files named, the second failing" terminated '"$1" '"$work/values $work/failing $work/terminated" 1
check "files named, then standard input" terminated '"$1" '"$work/unterminated"' - < '"$work/terminated" 0
# A run that ends at the terminator leaves a file just after its text, as
# head does, so that the next reader of the same descriptor gets the rest.
check "rest of the file left to the next reader" terminated '{ "$1"; cat; } < '"$work/terminated" 0
if [ "$(tail -c 8 "$work/out.1" | od -An -c | tr -s ' ')" != " B \n 5 6 7 \n" ]; then
  echo "FAIL: the next reader did not get the rest after the terminator: $(tail -c 20 "$work/out.1" | od -An -c)" >&2
  failed=$((failed + 1))
fi

# Under a limit on address space the run on a thread per CPU takes fewer
# threads, or one, and gives the same letters; where even one thread's
# buffers cannot be had, it says so in one line. It never aborts. Below some
# limit the system cannot load the program at all (status 127), which ends
# the search.
RUNAVG_THREADS=1 "$runavg" <"$work/terminated" >"$work/expected" 2>/dev/null
limits="80000 40000 20000 12000 10000 8000 7000 6000 5000 4000 3000"
if [ -n "$sanitized" ]; then limits=""; fi
for limit in $limits; do
  status=0
  (ulimit -v $limit && RUNAVG_THREADS=$threads_all exec "$runavg") <"$work/terminated" >"$work/out" \
    2>"$work/err" || status=$?
  if [ $status = 127 ]; then break; fi
  if { [ $status = 0 ] && cmp -s "$work/out" "$work/expected" && [ ! -s "$work/err" ]; } ||
     { [ $status = 1 ] && [ "$(cat "$work/err")" = "runavg: out of memory" ]; }; then
    passed=$((passed + 1))
  else
    echo "FAIL: under ulimit -v $limit: status $status, stderr: $(head -c 300 "$work/err")" >&2
    failed=$((failed + 1))
  fi
done

# Runs runavg, without RUNAVG_THREADS, on CPUs $1 only (a taskset list) and
# checks that it starts at most $2 threads besides its first and writes the
# letters of one thread. Threads are counted as the clone calls strace sees.
check_threads_on_cpus() {
  local cpus=$1 most=$2
  local name="on CPUs $cpus, at most $most threads started"
  if ! taskset -c "$cpus" true 2>/dev/null; then
    echo "SKIP: $name: taskset cannot run on these CPUs"
    return
  fi
  env -u RUNAVG_THREADS taskset -c "$cpus" strace -f -qq -e trace=clone,clone3 -o "$work/trace" \
    "$runavg" <"$work/large" >"$work/out.cpus" 2>"$work/err.cpus"
  local status=$?
  RUNAVG_THREADS=1 "$runavg" <"$work/large" >"$work/out.1"
  local started
  started=$(grep -c -E '(^|[[:space:]])clone3?\(' "$work/trace")
  if [ "$status" != 0 ] || ! cmp -s "$work/out.1" "$work/out.cpus"; then
    echo "FAIL: $name: status $status or other letters than on one thread" >&2
    head -c 300 "$work/err.cpus" >&2
    failed=$((failed + 1))
  elif [ "$started" -gt "$most" ]; then
    echo "FAIL: $name: $started threads started" >&2
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}

if [ -n "$sanitized" ]; then
  echo "SKIP: thread counts on few CPUs: a sanitizer build starts threads of its own"
elif ! command -v strace >/dev/null || ! command -v taskset >/dev/null; then
  echo "SKIP: thread counts on few CPUs: strace or taskset is missing"
elif ! strace -f -qq -e trace=clone,clone3 -o /dev/null true 2>/dev/null; then
  echo "SKIP: thread counts on few CPUs: strace cannot trace here"
else
  check_threads_on_cpus 0 0
  # Four threads in all: the first and three more.
  if [ "$threads_all" -ge 4 ]; then
    check_threads_on_cpus 0-3 3
  else
    echo "SKIP: on CPUs 0-3: only $threads_all CPUs"
  fi
fi

echo "$passed passed, $failed failed"
[ $failed = 0 ]
