# Sourced by the benchmark scripts: the inputs they time, made by
# runavg_make_input in $data where they are not there yet.

# Values in each input, and the layout runavg_make_input gives them.
declare -A counts=([small]=20000000 [full]=10000000 [mixed]=10000000 [one]=1 [huge]=90000000)
declare -A makes=([small]=small [full]=full [mixed]=mixed [one]=small [huge]=full)

# make_inputs BUILD DATA KIND...: makes DATA/KIND.txt for each KIND not made.
make_inputs() {
  local build=$1 data=$2 kind
  shift 2
  mkdir -p "$data"
  for kind in "$@"; do
    [[ -s "$data/$kind.txt" ]] ||
      "$build/bench/runavg_make_input" "${makes[$kind]}" "${counts[$kind]}" > "$data/$kind.txt"
  done
}
