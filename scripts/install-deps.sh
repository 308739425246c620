#!/usr/bin/env bash
# Installs what building and testing Quillnest needs on Debian or Ubuntu; skips what is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core dpkg-dev file
    libsqlite3-dev nlohmann-json3-dev libbenchmark-dev qtkeychain-qt6-dev
    libxtst-dev libx11-dev libxkbcommon-dev libatspi2.0-dev
    xvfb xauth xdotool x11-utils dbus dbus-x11 at-spi2-core gnome-keyring
    zenity mousepad openbox xterm chromium firefox-esr ibus ibus-gtk3 ibus-libpinyin
    g++-mingw-w64-x86-64 wine64 wine python3
    clang-14 libclang-rt-14-dev clang-format clang-tidy nsis
    fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
