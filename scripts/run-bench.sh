#!/usr/bin/env bash
# Runs every benchmark program of a build; each prints its own figures.
# Only the figures reach the terminal: what a benchmark writes on standard
# error (the host's and the services' log lines, such as the warnings of
# the conflict runs) is kept in BUILD/bench/logs/<name>.err and shown when
# that benchmark fails.
set -uo pipefail
build=${1:-build}
status=0
logs="$build/bench/logs"
mkdir -p "$logs"
rm -f "$logs"/*.err

# run NAME COMMAND...: the figures on stdout, stderr into the log.
run() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@" 2>"$logs/$name.err"; then
    status=1
    echo "-- $name failed; its standard error:"
    cat "$logs/$name.err"
  fi
}

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  run "$(basename "$b")" "$b"
done
here=$(cd "$(dirname "$0")/.." && pwd)
for js in "$here"/bench/*.js; do
  [ -f "$js" ] || continue
  run "$(basename "$js")" env NODE_PATH="$build/browser-tests/node_modules${NODE_PATH:+:$NODE_PATH}" \
    node "$js" "$build/bin"
done
if [ "$status" = 0 ] && [ -n "$(find "$logs" -name '*.err' -size +0 2>/dev/null)" ]; then
  echo "(the benchmarks' lines on standard error: $logs)"
fi
exit $status
