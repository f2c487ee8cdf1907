#!/usr/bin/env bash
# Runs a command inside a private test desktop: its own D-Bus session, an Xvfb display, an
# unlocked gnome-keyring (Secret Service), the AT-SPI bus and, unless --no-wm, openbox.
# When the command ends the desktop ends everything it started (D-Bus-activated services such as
# the portals too, and the document portal's mount: scripts/desktop-lib.sh) and returns the
# command's exit code alone; a problem while ending is a warning.
#   scripts/test-desktop.sh [--no-wm] command [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

wm=1
if [ "${1:-}" = "--no-wm" ]; then wm=0; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [--no-wm] command [args...]" >&2; exit 2; }

if [ -z "${QW_DESKTOP_INNER:-}" ]; then
  # shellcheck source=scripts/desktop-lib.sh
  . "$here/desktop-lib.sh"
  root=$(mktemp -d /tmp/qw-desktop.XXXXXX)
  desktop_open "$root"
  # Also when it fails to start.
  trap desktop_close EXIT

  # Two desktops started together must not pick the same display: the choice and Xvfb's start
  # happen under a lock of their own (not the one callers hold around whole runs).
  exec 9>/tmp/qw-display.lock
  flock 9
  display=""
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    # Ends after its clients.
    desktop_start_server Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -ac >"$root/xvfb.log" 2>&1 9>&-
    xvfb_pid=$desktop_server_pid
    for _ in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  flock -u 9
  exec 9>&-
  [ -n "$display" ] || { echo "test-desktop: no free X display" >&2; exit 1; }

  export DISPLAY="$display" QW_DESKTOP_INNER=1 QW_DESKTOP_WM="$wm"
  export HOME="$root/home" XDG_DATA_HOME="$root/home/.local/share" XDG_CONFIG_HOME="$root/home/.config"
  export XDG_CACHE_HOME="$root/home/.cache" XDG_RUNTIME_DIR="$root/run"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  desktop_run dbus-run-session -- "$0" "$@"
fi

# Inside the D-Bus session.
pids=()
teardown() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap teardown EXIT

# Secret Service: a throwaway login keyring in this desktop's private home, unlocked at start.
eval "$(printf 'qw-test-desktop' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

# Accessibility bus, switched on so toolkits expose their trees.
export NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 GTK_A11Y=atspi
launcher=""
for c in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$c" ] && launcher="$c" && break
done
if [ -n "$launcher" ]; then
  "$launcher" --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.05
  done
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
fi

if [ "${QW_DESKTOP_WM}" = "1" ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.3
fi

set +e
"$@"
rc=$?
set -e
exit $rc
