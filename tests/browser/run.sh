#!/usr/bin/env bash
# Runs the browser tests (CTest: browser_frontend).
#   run.sh BIN_DIR WORK_DIR
# BIN_DIR holds velk-client and VELKPlug_Test.so; WORK_DIR (in the build
# folder) gets the npm packages, installed from the lock file with `npm ci`
# only when the lock file changed (npm's cache is WORK_DIR/npm-cache, so a
# fresh WORK_DIR of the same build fetches nothing again), and the
# screenshots (WORK_DIR/artifacts). Node.js 18 (Debian 12's own) or later.
# Exits 77 (skipped) when Chromium or Node.js is missing; no browser is ever
# downloaded. VELK_TEST_PATTERN=<regex> runs only the tests whose names match.
set -euo pipefail

BIN_DIR=$1
WORK_DIR=$2
HERE=$(cd "$(dirname "$0")" && pwd)

CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$CHROMIUM" ]; then
  echo "SKIPPED: chromium is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIPPED: node or npm is not installed (scripts/install-deps.sh installs nodejs)"
  exit 77
fi
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 18 ]; then
  echo "SKIPPED: Node.js $(node --version) is older than 18, which playwright-core needs"
  exit 77
fi
for f in velk-client VELKPlug_Test.so VELKResource_V9.so; do
  if [ ! -e "$BIN_DIR/$f" ]; then
    echo "FAILED: $BIN_DIR/$f is missing; build the project first"
    exit 1
  fi
done

mkdir -p "$WORK_DIR/artifacts"
WORK_DIR=$(cd "$WORK_DIR" && pwd)
if ! cmp -s "$HERE/package-lock.json" "$WORK_DIR/package-lock.json" || [ ! -d "$WORK_DIR/node_modules/playwright-core" ]; then
  cp "$HERE/package.json" "$HERE/package-lock.json" "$WORK_DIR/"
  (cd "$WORK_DIR" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts \
    --prefer-offline --cache "$WORK_DIR/npm-cache")
fi

export NODE_PATH="$WORK_DIR/node_modules"
export VELK_BIN_DIR="$BIN_DIR"
export VELK_ARTIFACTS="$WORK_DIR/artifacts"
export VELK_CHROMIUM="$CHROMIUM"
# One file at a time, each in a node of its own: the tests build sandboxes
# and must not overlap (Node.js 18 has no --test-concurrency), and every
# file runs even when one before it failed.
status=0
for f in frontend later sandbox page dpi a11y looks security input nm status; do
  node --test ${VELK_TEST_PATTERN:+--test-name-pattern="$VELK_TEST_PATTERN"} --test-reporter=spec \
    "$HERE/$f.test.js" || status=1
done
exit $status
