#!/usr/bin/env bash
# Installs every Debian 12 package the client, its tests and the Windows
# cross-build need. Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACCHETTI=(
  # build
  build-essential cmake pkg-config ninja-build git
  # libraries of the client
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libcurl4-openssl-dev
  libgcrypt20-dev libbrotli-dev brotli libnotify-dev libkeybinder-3.0-dev
  libgdk-pixbuf-2.0-dev libdbusmenu-glib-dev
  # tools the client runs (URL scheme registration)
  xdg-utils
  # Unicode data the URL parser's tables are generated from
  unicode-data unicode-idna
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool dbus dbus-x11
  openbox minisign nodejs openssl imagemagick python3 x11-utils libglib2.0-bin
  # real desktop peers the tests meet: a notification server and a panel whose
  # status tray reads the items' exported menus
  dunst xfce4-panel
  # the injected scripts run in a real engine (headless, driven by playwright-core)
  chromium
  # fonts so that pages render text under Xvfb
  fonts-dejavu-core
  # the Windows build (mingw-w64, posix threads) and its tests under Wine
  g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev wine wine64
  # the Windows installer package (MSI) built from our WiX source
  wixl msitools
  # clang-tidy, clang-format and the libFuzzer targets (clang 16 parses C++20)
  clang-16 clang-tidy-16 clang-format-16 libclang-rt-16-dev libfuzzer-16-dev
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-o DPkg::Lock::Timeout=600 -y -q --no-install-recommends)

mancanti=()
for p in "${PACCHETTI[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    mancanti+=("$p")
  fi
done

if [ "${#mancanti[@]}" -gt 0 ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO apt-get install "${APT_OPTS[@]}" "${mancanti[@]}"
fi
