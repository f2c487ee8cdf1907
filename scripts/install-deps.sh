#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Idempotent.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-httpserver-dev qt6-qpa-plugins libqt6svg6
  libqt6sql6-sqlite libgl-dev
  qcoro-qt6-dev
  libsecret-1-dev libssl-dev
  libatspi2.0-dev at-spi2-core libxtst-dev
  xvfb xauth dbus dbus-x11 gnome-keyring openbox x11-utils xdotool mousepad
  # Editors of the desktop tests, one per toolkit (GTK 4, KDE/Qt 5, LibreOffice, a second GTK 3
  # and a plain Qt 5 one). LibreOffice needs its GTK 3 plug-in: its own X11 one exposes nothing
  # to the accessibility bus. About 5 minutes to download and install them all.
  gnome-text-editor kwrite libreoffice-writer libreoffice-gtk3 gedit featherpad
  trayer
  # A clipboard manager that owns CLIPBOARD_MANAGER (the handover at quit) and a command-line
  # client that pastes as another application would.
  xfce4-clipman xclip
  sqlite3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
