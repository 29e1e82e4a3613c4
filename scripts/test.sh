#!/usr/bin/env bash
# Builds everything and runs the whole test suite under a private X server and private user folders,
# so that no test touches the user's own settings, trace files or virtual serial ports.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

build_dir=${BUILD_DIR:-build}
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/config" "$sandbox/data" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"

cd "$build_dir"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@"
