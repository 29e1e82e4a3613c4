#!/usr/bin/env bash
# run-sandboxed.sh PROGRAM [ARGUMENTS...]
#
# Runs one test in a sandbox of its own: its own HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
# and XDG_RUNTIME_DIR (0700), and its own X server. Tests run side by side; whatever one of them
# leaves in the user folders, or does to a display (windows, grabs, focus, the tray selection, the
# pointer), must not meet another. Run as root, the test also gets pseudo-terminals, serial-port
# lock files and processes of its own: the kernel hands a freed pseudo-terminal number to the next
# test that asks, and a port link or a lock file left for that number by one test would reach into
# another's terminal. Everything is taken down when the test ends, whatever it left running; the
# exit status is the test's.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
    exit 64
fi

if [ -z "${TALVIX_SANDBOX_ROOT:-}" ]; then
    root=$(mktemp -d "${TMPDIR:-/tmp}/talvix-test.XXXXXX") || exit 70
    # The folders go when the sandbox ends, also when ctest kills it (and everything under it) at
    # the time-out: a process outside the tree waits for the end of a pipe that only the sandbox
    # holds open (its input named, since a background command would otherwise read /dev/null).
    exec {lifeline}> >(setsid bash -c 'while read -r _; do :; done; rm -rf -- "$0"' "$root" </dev/stdin &)
    # As root, namespaces of the test's own; unshare executes this script again inside them. A new
    # devpts instance numbers its pseudo-terminals from 0 for this test alone (/dev/ptmx opens the
    # instance mounted beside it). In a process namespace of its own, whatever the test started and
    # left running (a daemon that went into the background, holding ctest's output open) ends with
    # the sandbox.
    if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null \
        && unshare --mount --pid --fork --mount-proc --propagation private true 2>/dev/null; then
        export TALVIX_SANDBOX_ROOT=$root TALVIX_SANDBOX_LIFELINE=$lifeline
        exec unshare --mount --pid --fork --kill-child --mount-proc --propagation private -- "$0" "$@"
    fi
else
    root=$TALVIX_SANDBOX_ROOT
    lifeline=$TALVIX_SANDBOX_LIFELINE
    unset TALVIX_SANDBOX_ROOT TALVIX_SANDBOX_LIFELINE
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts /dev/pts \
        || echo "run-sandboxed: pseudo-terminals shared with other tests" >&2
    # Where serial-port libraries put their LCK..<device> files (/var/lock leads there on Debian).
    mount -t tmpfs -o mode=1777 tmpfs "$(readlink -f /var/lock)" \
        || echo "run-sandboxed: serial-port lock files shared with other tests" >&2
fi

xserver=
test_pid=
teardown() {
    if [ -n "$xserver" ]; then
        kill -TERM "$xserver" 2>/dev/null
        wait "$xserver" 2>/dev/null
    fi
    rm -rf "$root"
}
# Ended from outside (ctest's time-out, Ctrl+C): the test ends first, then the sandbox.
forward() {
    [ -n "$test_pid" ] && kill -"$1" "$test_pid" 2>/dev/null
}
trap 'forward TERM' TERM
trap 'forward INT' INT
trap 'forward HUP' HUP

for dir in home config data cache runtime; do
    mkdir -m 0700 "$root/$dir" || { teardown; exit 70; }
done
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
# The session the suite was started from is not the test's: its bus, compositor and X authority.
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SWAYSOCK XAUTHORITY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
    DESKTOP_SESSION

# Xvfb takes a free display itself and writes its number once it accepts clients, so tests starting
# at the same moment never race for a number. It ends with this script, even when that is killed.
mkfifo "$root/display" || { teardown; exit 70; }
setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$root/display" {lifeline}>&- </dev/null >"$root/xvfb.log" 2>&1 &
xserver=$!
number=
read -r -t 60 number <"$root/display"
if [ -z "$number" ]; then
    echo "run-sandboxed: Xvfb did not start:" >&2
    cat "$root/xvfb.log" >&2
    teardown
    exit 70
fi
export DISPLAY=":$number"

"$@" {lifeline}>&- &
test_pid=$!
# A trapped signal ends wait early; wait again until the test itself has ended.
while :; do
    wait "$test_pid"
    status=$?
    kill -0 "$test_pid" 2>/dev/null || break
done
teardown
trap - TERM INT HUP
# A test killed by a signal is reported as such (as the first process of its own process
# namespace this script cannot kill itself; unshare then reports the status).
if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
    signal=$((status - 128))
    trap - "$signal" 2>/dev/null
    ulimit -c 0
    kill -"$signal" $$
fi
exit "$status"
