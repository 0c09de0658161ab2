#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, all at once, each
# starting from its seed corpus (fuzz/corpus/<target>, which also holds the
# inputs of crashes once found, so they are tried again every time).
# New inputs go to BUILD/corpus/<target>, crashes to BUILD/artifacts/.
# Prints the runs of each target and their total; fails on any crash, leak,
# sanitizer report or broken property, with the end of that target's log.
#   usage: fuzz/run.sh BUILD [SECONDS] [JOBS-PER-TARGET]
set -uo pipefail
build=${1:?usage: fuzz/run.sh BUILD [SECONDS] [JOBS-PER-TARGET]}
seconds=${2:-20}
jobs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
targets=(fuzz_text fuzz_protocol_input fuzz_dhcp_lease fuzz_config_store)

mkdir -p "$build/logs" "$build/artifacts"
pids=()
for t in "${targets[@]}"; do
  [ -x "$build/bin/$t" ] || { echo "fuzz: $build/bin/$t is missing" >&2; exit 1; }
  mkdir -p "$build/corpus/$t"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-")
  if [ "$jobs" -gt 1 ]; then
    # Several processes share the corpus; the first crash ends the run.
    args+=(-fork="$jobs" -ignore_crashes=0)
  fi
  ( cd "$build/logs" && exec "$build/bin/$t" "${args[@]}" "$build/corpus/$t" "$here/corpus/$t" ) \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
total=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    # "Done N runs in S second(s)"; in fork mode the last "#N: cov: ...".
    runs=$(grep -oE '^Done [0-9]+ runs' "$build/logs/$t.log" | tail -n1 | grep -oE '[0-9]+')
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$build/logs/$t.log" | tail -n1 | tr -d '#')
    echo "fuzz $t: ${runs:-0} runs in ${seconds} s, no finding"
    total=$((total + ${runs:-0}))
  else
    echo "fuzz $t: FAILED (log: $build/logs/$t.log, inputs: $build/artifacts/$t-*)" >&2
    tail -n 60 "$build/logs/$t.log" >&2
    failed=1
  fi
done
echo "fuzz: $total runs in all"
exit $failed
