#!/usr/bin/env bash
# Installs what one job needs on Debian 12, then configures and builds in one build folder.
#
#   scripts/setup.sh run    the program and its tools: what building and running them needs
#   scripts/setup.sh test   everything: the program's packages, what the tests start, every target
#
# Both jobs configure alike, so switching between them neither reconfigures nor rebuilds: whatever
# the configure step looks at (ccache, dpkg-buildflags, every Qt module) is in the program's list.
# Packages are installed without recommends; the tests' list names each package a test uses.
set -euo pipefail
cd "$(dirname "$0")/.."

job=${1:-}
if [ "$job" != run ] && [ "$job" != test ]; then
    echo "usage: scripts/setup.sh run|test" >&2
    exit 2
fi

program_packages=(
    # The compiler and CMake. ccache and dpkg-buildflags (Debian's hardening flags) change the
    # configured build, so the program's build needs them as much as the tests' does.
    g++ cmake make pkg-config ccache dpkg-dev
    # Qt 6 as CMakeLists asks for it: Core, Gui, Widgets, Network, D-Bus and Test (configure wants
    # every module any target uses), SVG, the serial port, lupdate and lrelease for the translations.
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-serialport-dev qt6-tools-dev qt6-l10n-tools
    # The X11 backend: XCB with its key symbols, XTEST and XKB extensions, xkbcommon, keysym names.
    libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-xkb-dev libxkbcommon-dev libxkbcommon-x11-dev
    x11proto-dev
    # The Wayland backends: the client library, wayland-scanner for the protocols, xdg-shell's description.
    libwayland-dev libwayland-bin wayland-protocols
    # GNOME's custom shortcuts are read through GIO.
    libglib2.0-dev
    # Event sounds (their PulseAudio client is added below where a sound server runs).
    libcanberra-dev
    # At run time: the Wayland platform plugin (X11's comes with Qt's GUI library, the SVG plugins
    # for the icons with Qt SVG), Qt's own German texts, the keyboard layouts, a font, and what
    # opens URLs and the manual (xdg-open and xdg-mime).
    qt6-wayland qt6-translations-l10n xkb-data fonts-dejavu-core xdg-utils shared-mime-info
    # The scan journal's SQLite driver, a plugin Qt SQL loads by name (Qt SQL's headers come with
    # qt6-base-dev).
    libqt6sql6-sqlite
)
# The event sounds' PulseAudio client, for the server the desktop runs (PulseAudio, or PipeWire's
# service for its clients). Where none is installed apt would bring PulseAudio itself and ~70
# codec libraries with it: the program then plays through ALSA, and the tests bring their server.
if dpkg-query -W -f='${Status}\n' pulseaudio pipewire-pulse 2>/dev/null | grep -q "install ok installed"; then
    program_packages+=(libcanberra-pulse)
fi

test_packages=(
    # test.sh's private X server, and the X11 desktop the tests put around the program: a window
    # manager, a tray, a layout switcher, a driver for keys and windows, a GTK target; the file
    # types xdg-mime finds for the URL tests on a desktop that is neither GNOME nor KDE.
    xvfb xauth x11-xkb-utils openbox trayer xdotool zenity libfile-mimeinfo-perl
    # Targets of the output tests: terminals and a clipboard manager.
    xterm lxterminal parcellite
    # Clipboard managers as Wayland users run them (wl-paste --watch), and an X11 program that
    # owns the clipboard (xsel -b -i), for the tests of what reads and what comes back.
    wl-clipboard xsel
    # A sound server the event sounds are played to, its control tool, and the sound library's
    # client for it (the tests check that it is loaded with the first sound only).
    pulseaudio pulseaudio-utils libcanberra-pulse
    # The package as Debian checks it: lintian (manual pages through man), the menu entry, the
    # AppStream metadata.
    lintian man-db desktop-file-utils appstream
    # The session bus and what meets the program on it: a notification service, gsettings and
    # GNOME's shortcut schemas.
    dbus-daemon dbus-bin dunst libglib2.0-bin gnome-settings-daemon-common
    # wlroots: a headless sway; mutter headless for the remote desktop service.
    sway mutter
    # GNOME's shell headless with what runs a custom shortcut (the settings daemon's media keys, the
    # settings database they share), its JavaScript runtime, and the input method it starts on every
    # Debian 12 GNOME desktop, through which GTK takes its keys.
    gnome-shell gnome-settings-daemon dconf-service dconf-gsettings-backend gjs ibus
    # A GTK 4 entry (a gjs script) as a target of the GNOME tests.
    gir1.2-gtk-4.0
    # KDE Plasma: a headless kwin with its application database tool and the global-shortcuts
    # portal (Qt 5's Wayland plugin for KDE's portal).
    kwin-wayland libkf5service-bin xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
    # A browser as a native Wayland client on sway (its own text input and clipboard code).
    chromium
)

packages=("${program_packages[@]}")
[ "$job" = test ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # Another install running at the same time (a second build folder, a desktop updater) holds
    # dpkg's lock: wait for it rather than fail.
    $sudo apt-get -o DPkg::Lock::Timeout=900 update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y \
        --no-install-recommends "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
if [ "$job" = test ]; then
    cmake -S . -B "$build_dir" ${CMAKE_ARGS:-}
    cmake --build "$build_dir" -j"$(nproc)"
    exit 0
fi

# The program and the tools run.sh starts (the manual and the translations come with the program).
# A start with nothing to do says one line; the build's own output goes to a log, shown on failure.
mkdir -p "$build_dir"
log="$build_dir/setup-run.log"
echo "Building the program in $build_dir (output in $log)"
if ! { cmake -S . -B "$build_dir" ${CMAKE_ARGS:-} \
        && cmake --build "$build_dir" -j"$(nproc)" --target talvixapp zelreader zel-reader-sim; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "setup.sh: the build failed; its whole output is in $log" >&2
    exit 1
fi
