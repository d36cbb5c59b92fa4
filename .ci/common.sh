# Sourced by the CI scripts (and bench/run_bench.sh): package installs and job counts.

# Installs those of the Debian packages named that are not installed, with
# apt-get update first, since a fresh machine has no package lists. Leading
# --with-recommends installs their recommended packages too.
install_packages() {
  local recommends=--no-install-recommends missing=() package
  if [[ ${1:-} == --with-recommends ]]; then
    recommends=--install-recommends
    shift
  fi
  for package in "$@"; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if ((EUID != 0)); then
    echo "$(basename "$0"): needs ${missing[*]}; as root: apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "$(basename "$0"): installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$recommends" "${missing[@]}" </dev/null
}

# Build and test jobs: CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL
# where set, else one per CPU this process may run on. The tests that start a
# thread per CPU run alone (tests/CMakeLists.txt), so ctest's jobs and their
# threads never ask for more CPUs than there are.
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
