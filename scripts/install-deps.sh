#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent.
#   scripts/install-deps.sh         everything: build, run and the whole test matrix
#   scripts/install-deps.sh --run   only what building and running the application and the
#                                   development backend needs (scripts/run.sh)
set -euo pipefail

only_run=0
case "${1:-}" in
  --run) only_run=1 ;;
  "") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

# Building, and what the running program loads or talks to.
run_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-httpserver-dev libqt6svg6
  libqt6sql6-sqlite libgl-dev
  qcoro-qt6-dev
  libsecret-1-dev libssl-dev
  libatspi2.0-dev at-spi2-core libxtst-dev libxfixes-dev
  # The clipboard of a Wayland seat through the compositor's data-control protocol (KWin):
  # libwayland-client and wayland-scanner, which makes its client code at build time.
  libwayland-dev
  # A Secret Service for the sign-in record, the session bus it is reached on, the browser
  # hand-over of the sign-in page, and xdpyinfo for run.sh's display check.
  dbus gnome-keyring xdg-utils x11-utils
  # The emoji of the screens' texts.
  fonts-noto-color-emoji
)

# The test matrix: the test desktop, the other applications the desktop tests drive, and the
# checkers of the install layout and the package.
test_packages=(
  qt6-qpa-plugins
  xvfb xauth dbus-x11 openbox xdotool mousepad
  # Editors of the desktop tests, one per toolkit (GTK 3 and 4, Qt 5, KDE, LibreOffice).
  # LibreOffice needs its GTK 3 plug-in: its own X11 one exposes nothing to the accessibility
  # bus. About 5 minutes to download and install them all.
  gedit gnome-text-editor featherpad kwrite libreoffice-writer libreoffice-gtk3
  # Kate: KTextEditor as KWrite, but it reads the clipboard the moment its owner changes (the
  # paste's clipboard is served from a thread of its own for it: app_writes).
  kate
  # Browsers whose text fields the desktop tests write into, and a compositor they run under.
  firefox-esr chromium xcompmgr
  trayer
  # A program that stays off the accessibility bus, in front while the monitor keeps its pace
  # (app_pace, the bench's rows by what is in front).
  xterm
  # The desktop portals every GNOME or KDE desktop has: GTK and Qt applications of the desktop
  # tests start them over the bus (the document portal mounts a FUSE file system that the test
  # desktop must unmount when it ends), so a fresh machine runs the tests as a desktop does.
  xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-gtk xdg-desktop-portal-kde
  # The Wayland test desktops (test-desktop.sh --session gnome|kde): GNOME Shell headless and
  # KWin nested in Xvfb, XWayland for X clients (our program), pipewire for the screen-cast
  # stream the GNOME desktop's absolute pointer moves are tied to, gnome-screenshot and
  # ImageMagick's import for screenshots, dbus-update-activation-environment (dbus-bin) to hand
  # the displays to services the bus starts, python3 to read an extension's metadata and, with
  # python3-gi, to hold the headless shell's keyboard and pointer (gnome-input-devices.py), the
  # Wayland platform plug-ins of Qt 6 and Qt 5 for native Qt editors, and wayland-info and
  # wl-clipboard to look at a session from a shell.
  gnome-shell mutter xwayland pipewire gnome-screenshot kwin-wayland imagemagick dbus-bin python3 python3-gi
  qt6-wayland qtwayland5 wayland-utils wl-clipboard
  # GNOME's settings daemon, whose media-keys part runs the custom keyboard shortcut the control
  # panel adds on GNOME 43 (the desktop tests start it as a GNOME session does).
  gnome-settings-daemon
  # A clipboard manager that owns CLIPBOARD_MANAGER (the handover at quit) and a command-line
  # client that pastes as another application would.
  xfce4-clipman xclip
  # A screen reader's view for the desktop tests: a pyatspi client, as Orca is, that keeps the
  # tree it read and follows the program's accessibility events (tests/app/screen_reader.py).
  python3-pyatspi
  sqlite3
  # qt6ct, whose plug-in themes Qt programs on many desktops: the keyboard test runs the program
  # under it and changes its colour scheme while it runs (qt6ct hands every widget its palette).
  qt6ct
  # The desktop entry's and the metainfo's validators, man page warnings, and the Debian
  # package's library dependencies (dpkg-shlibdeps).
  desktop-file-utils appstream man-db dpkg-dev
  # The format check of .ci/run, and its lint stage (clang-tidy and run-clang-tidy, 14 as
  # clang-format: scripts/lint.sh).
  clang-format clang-tidy
)

packages=("${run_packages[@]}")
[ "$only_run" = 1 ] || packages+=("${test_packages[@]}")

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
