#!/usr/bin/env bash
# Runs every test: unit, integration (in network namespaces of their own, as
# root) and browser tests of a build; then, when given, the unit and
# integration tests of a sanitizer build (ASan + UBSan, any report fails),
# and a short run of every fuzz target of a fuzz build.
#   usage: scripts/run-tests.sh [BUILD] [ASAN-BUILD] [FUZZ-BUILD]
# VELK_FUZZ_SECONDS sets the length of the fuzz run (default 20 s each).
set -uo pipefail
build=${1:-build}
asan=${2:-}
fuzz=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

sweep() {
  # Leftovers of an earlier run that was killed (namespaces, daemons).
  if [ "$(id -u)" -eq 0 ] && [ -x "$root/scripts/sandbox-net.sh" ]; then
    bash "$root/scripts/sandbox-net.sh" sweep || true
  fi
}

failed=()

sweep
echo "== tests of $build"
(cd "$build" && ctest --output-on-failure --timeout 600 -j"$jobs") || failed+=("tests of $build")

if [ -n "$asan" ]; then
  sweep
  echo "== unit and integration tests under ASan and UBSan ($asan)"
  # Every report ends the program with an error. Leaks are checked in the
  # test programs and velk-client; a forked child that ends with _exit()
  # (as every child of ours does when its exec fails) runs no leak check.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=23:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:print_summary=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=24"
  (cd "$asan" && ctest --output-on-failure --timeout 900 -j"$jobs" -L '^(unit|integration)$') ||
    failed+=("sanitizer tests of $asan")
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

if [ -n "$fuzz" ]; then
  echo "== fuzz targets, ${VELK_FUZZ_SECONDS:-20} s each"
  bash "$root/fuzz/run.sh" "$(cd "$fuzz" && pwd)" "${VELK_FUZZ_SECONDS:-20}" || failed+=("fuzz targets")
fi

sweep
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "all test stages passed"
