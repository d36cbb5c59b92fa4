# Sourced by the benchmark scripts: files each table they print in
# bench/RESULTS.md (or RUNAVG_BENCH_RESULTS), newest first, under a heading
# that names the commit and the machine it came from, since a figure means
# nothing without them.

# The short commit, with -dirty when tracked files differ from it; the
# results file itself does not count, so that a run after an uncommitted
# table still names a clean tree.
bench_commit() {
  local root=$1 commit
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null) || { echo unknown; return; }
  if [[ -n $(git -C "$root" status --porcelain --untracked-files=no -- . ':!bench/RESULTS.md' 2>/dev/null) ]]; then
    commit+=-dirty
  fi
  echo "$commit"
}

# The processor, the CPUs the run may use, the system and the compiler.
bench_machine() {
  local model flags path="sse2 path" virt=""
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
  flags=" $(sed -n 's/^flags[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1) "
  # The flags the avx2 path needs (abm is LZCNT).
  if [[ $flags == *" avx2 "* && $flags == *" bmi1 "* && $flags == *" bmi2 "* &&
        $flags == *" abm "* && $flags == *" popcnt "* && $flags == *" sse4_1 "* ]]; then
    path="avx2 path"
    # And those of the avx512 path, which only 64-bit builds have.
    if [[ $(uname -m) == x86_64 && $flags == *" avx512f "* && $flags == *" avx512bw "* &&
          $flags == *" avx512vl "* && $flags == *" avx512vbmi "* &&
          $flags == *" avx512_vbmi2 "* ]]; then
      path="avx512 path"
    fi
  fi
  [[ $flags == *" hypervisor "* ]] && virt=" under a hypervisor,"
  local system
  system="$(uname -sr)"
  [[ -r /etc/debian_version ]] && system+=", Debian $(cat /etc/debian_version)"
  echo "${model:-$(uname -m)},$virt $(nproc) usable CPUs of $(getconf _NPROCESSORS_ONLN)" \
    "(runavg takes the $path); $system; $(g++ --version 2>/dev/null | head -1)"
}

# The load averages before a run, for its notes: on a shared machine other
# work skews the figures.
bench_load() {
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown) before the run"
}

# record_results ROOT COMMIT TITLE NOTES TABLE: prints the section and files
# it in the results file, after its marker line (at its end when it has none).
# COMMIT is bench_commit's, taken when the run built what it times.
record_results() {
  local root=$1 commit=$2 title=$3 notes=$4 table=$5
  local file=${RUNAVG_BENCH_RESULTS:-$root/bench/RESULTS.md}
  local section
  section="$(printf '## %s: %s\n\nCommit `%s`; %s. %s\n\n%s\n' \
    "$(date -u '+%Y-%m-%d %H:%M UTC')" "$title" "$commit" "$(bench_machine)" \
    "$notes" "$(cat "$table")")"
  printf '%s\n' "$section"
  local marker='<!-- bench scripts: new results go below this line, newest first -->'
  [[ -f $file ]] || printf '# Benchmark results\n\n%s\n' "$marker" >"$file"
  local updated="$file.new"
  if grep -qxF "$marker" "$file"; then
    # Through the environment: awk -v would read backslashes as escapes.
    marker=$marker section=$section awk \
      '{ print } $0 == ENVIRON["marker"] && !done { print ""; print ENVIRON["section"]; done = 1 }' \
      "$file" >"$updated"
  else
    { cat "$file"; printf '\n%s\n' "$section"; } >"$updated"
  fi
  mv "$updated" "$file"
  echo "bench: filed in $file" >&2
}
