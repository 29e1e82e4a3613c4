#!/usr/bin/env bash
# Builds the program and starts it.
#
# Without a reader on a USB port, the reader simulator stands in for it with one tag in its field,
# registered as a virtual serial port with the reader's USB ids, until the program ends. It reads its
# commands from a FIFO that this script holds open (so it never sees the end of its input); lines
# typed into this terminal are passed on to it. --no-simulator waits for a real reader instead.
set -euo pipefail
cd "$(dirname "$0")/.."

use_simulator=1
args=()
for arg in "$@"; do
    if [ "$arg" = --no-simulator ]; then use_simulator=0; else args+=("$arg"); fi
done

scripts/setup.sh run
build_dir=${BUILD_DIR:-build}
program="$build_dir/app/talvixapp"
zelreader="$build_dir/tools/zelreader/zelreader"
simulator="$build_dir/tools/zel-reader-sim/zel-reader-sim"
tag=300833B2DDD9014000000000

reader_present() {
    local ports
    ports=$("$zelreader" --json ports 2>/dev/null || true)
    grep -q '"isReader": *true' <<<"$ports"
}

sim_dir=""
forward_pid=""
cleanup() {
    [ -n "$forward_pid" ] && kill "$forward_pid" 2>/dev/null || true
    if [ -n "$sim_dir" ]; then
        if [ -s "$sim_dir/pid" ]; then
            kill -TERM "$(cat "$sim_dir/pid")" 2>/dev/null || true
        fi
        wait 2>/dev/null || true
        rm -rf "$sim_dir"
    fi
}
trap cleanup EXIT

if [ "$use_simulator" = 1 ] && ! reader_present; then
    sim_dir=$(mktemp -d "${TMPDIR:-/tmp}/talvixapp-sim.XXXXXX")
    commands="$sim_dir/commands"
    mkfifo "$commands"
    # Read and write: opening does not block, and the simulator's input stays open while we live.
    exec 3<>"$commands"
    # The first line the simulator prints names its port; everything after it goes to the terminal.
    ( echo "$BASHPID" > "$sim_dir/pid"; exec "$simulator" --tag "$tag" <&3 3>&- ) \
        | { IFS= read -r line && printf '%s\n' "$line" > "$sim_dir/port.tmp" \
              && mv "$sim_dir/port.tmp" "$sim_dir/port"; exec cat; } &
    for _ in $(seq 100); do
        [ -s "$sim_dir/port" ] && break
        sleep 0.1
    done
    if [ ! -s "$sim_dir/port" ]; then
        echo "run.sh: the reader simulator did not start" >&2
        exit 1
    fi
    port=$(cut -d' ' -f2 "$sim_dir/port")
    if [ -t 0 ]; then
        # A background job would read /dev/null; through a copy of our input it reads the terminal.
        exec 4<&0
        cat <&4 >&3 4<&- &
        forward_pid=$!
    fi
    echo "No reader found: a simulated reader on $port holds tag $tag; type its commands here or" \
         "write them to $commands (tag add EPCHEX, tag clear, unplug, plug, help), or start with" \
         "--no-simulator to wait for a real reader."
fi

# Not exec: the simulator is stopped when the program ends.
status=0
"$program" ${args[@]+"${args[@]}"} </dev/null || status=$?
exit "$status"
