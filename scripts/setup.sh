#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12, then configures and builds.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    g++ cmake make pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    qt6-serialport-dev
    # Event sounds, and a sound server the tests play them to.
    libcanberra-dev libcanberra-pulse pulseaudio pulseaudio-utils
    libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-xkb-dev libxkbcommon-dev libxkbcommon-x11-dev
    x11proto-dev x11-xkb-utils xkb-data
    xvfb xauth fonts-dejavu-core
    xdotool zenity openbox trayer desktop-file-utils qt6-svg-dev
    xdg-utils libfile-mimeinfo-perl shared-mime-info
    # Targets of the output tests: terminals and a clipboard manager.
    xterm lxterminal parcellite
    dpkg-dev
    # The package as Debian checks it: lintian, AppStream metadata, manual pages.
    lintian appstream man-db
    # Translations: lupdate and lrelease with their CMake functions, and Qt's own German texts.
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    # The session bus and what meets the program on it: a notification service, GNOME's shortcut
    # settings (GSettings' schemas, read through GIO).
    libglib2.0-dev libglib2.0-bin dbus-bin dunst gnome-settings-daemon-common
    # The Wayland backends and their tests: a headless sway and mutter, Qt's Wayland plugin.
    libwayland-dev libwayland-bin libxkbcommon-dev xkb-data
    sway mutter qt6-wayland dbus-daemon
    # xdg-shell's description, which the layer shell of the notices names (its popups).
    wayland-protocols
    # GNOME's shell headless with what runs a custom shortcut (the settings daemon's media keys, the
    # settings database they share) and its notification service.
    gnome-shell gnome-settings-daemon dconf-service dconf-gsettings-backend gjs
    # KDE Plasma: kwin's fake-input protocol to build against, and a headless kwin with its
    # application database tool and the global-shortcuts portal (Qt 5's Wayland plugin for KDE's
    # portal) for the tests.
    plasma-wayland-protocols kwin-wayland libkf5service-bin
    xdg-desktop-portal xdg-desktop-portal-kde qtwayland5
)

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
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" ${CMAKE_ARGS:-}
cmake --build "$build_dir" -j"$(nproc)"
