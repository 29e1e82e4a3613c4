#!/usr/bin/env bash
# Renders the program's windows under a private X server into doc/images/, the pictures the user
# manual and the README show. Run it after changing a window, then rebuild to refresh the manual.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target talvix-screenshots

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
# Private folders: the windows must not pick up the user's own settings or theme.
HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_RUNTIME_DIR="$sandbox/runtime" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build_dir/tools/talvix-screenshots/talvix-screenshots" doc/images
