# Sourced by .ci/windows and bench/run_wine_bench.sh: installs the cross
# compiler and wine where missing and starts one wine server for the script.

# Installs the i686 mingw-w64 compiler and 32-bit wine, with the packages
# named (install_packages from common.sh must be defined).
install_wine() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  install_packages --with-recommends cmake make googletest g++-mingw-w64-i686-posix wine wine32:i386 "$@"
}

# Writes the wine prefix on its first use and starts the one server that every
# wine program of the script shares, ended when the script exits.
start_wine() {
  export WINEDEBUG=-all
  # No prompts to fetch the .NET and HTML engines, which nothing here needs.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # WINEPREFIX where set, as wine itself reads it, else wine's default.
  local prefix=${WINEPREFIX:-$HOME/.wine}

  # A first start of wine writes its prefix, which takes a while; do it once,
  # and let its server exit so that the prefix is saved.
  if [[ ! -f $prefix/system.reg ]]; then
    echo "Creating the wine prefix $prefix"
    wineboot --init
    wineserver --wait
  fi

  # One server for every run: without it each wine process waits seconds at
  # exit for its own server, which holds the run's pipes, to shut down. The
  # server and the helpers that the first program after it starts (services,
  # devices) live on, and would hold whatever output they were started with.
  if wineserver --persistent </dev/null >/dev/null 2>&1; then
    trap 'wineserver --kill || true' EXIT
  else
    echo "Using the wine server that is already running"
  fi
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}

# run_wine_tests BUILD_DIR: runs the build's tests under wine with ctest, each
# test as a wine process of its own. A fault of the program's own is a Windows
# exception, which wine reports with a backtrace and a Windows exit status. Now
# and then, after a test has printed its result, wine itself dies of a Unix
# signal (ctest's "Exception: SegFault"): such a test runs once more, alone, and
# must pass then. Any other failure, or a second death, fails the run.
run_wine_tests() {
  local build=$1 log failed crashed number
  log=$build/ctest-output.log
  if ctest --test-dir "$build" --output-on-failure -j"$test_jobs" 2>&1 | tee "$log"; then
    return 0
  fi
  failed=$(cut -d: -f1 "$build/Testing/Temporary/LastTestsFailed.log" | sort -n)
  crashed=$(sed -n 's/.*Test *#\([0-9]*\): .*\*\*\*Exception: .*/\1/p' "$log" | sort -n)
  if [[ -z $failed || $failed != "$crashed" ]]; then
    return 1
  fi
  for number in $crashed; do
    echo "$(basename "$0"): wine died of a signal running test $number; running it again, alone"
    ctest --test-dir "$build" --output-on-failure -I "$number,$number" || return 1
  done
}
