#!/usr/bin/env bash
# Runs every test of a build: unit, integration (in network namespaces of
# their own, as root) and browser tests.
set -euo pipefail
build=${1:-build}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# Leftovers of an earlier run that was killed (namespaces, daemons).
if [ "$(id -u)" -eq 0 ] && [ -x scripts/sandbox-net.sh ]; then
  bash scripts/sandbox-net.sh sweep || true
fi
cd "$build"
ctest --output-on-failure --timeout 600 -j"$jobs"
