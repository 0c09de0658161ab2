#!/usr/bin/env bash
# Runs every benchmark program of a build; each prints its own figures.
set -uo pipefail
build=${1:-build}
status=0
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
here=$(cd "$(dirname "$0")/.." && pwd)
for js in "$here"/bench/*.js; do
  [ -f "$js" ] || continue
  echo "== $(basename "$js")"
  NODE_PATH="$build/browser-tests/node_modules${NODE_PATH:+:$NODE_PATH}" node "$js" "$build/bin" || status=1
done
exit $status
