#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Every test runs in a sandbox of its own
# (tests/run-sandboxed.sh): its own X server and user folders, so that no test touches the user's
# own settings, trace files, virtual serial ports or desktop, nor those of a test beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

build_dir=${BUILD_DIR:-build}
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@"
