#!/usr/bin/env bash
# Runs a command inside a private test desktop: its own D-Bus session, an unlocked gnome-keyring
# (Secret Service), the AT-SPI bus switched on, and one of three sessions:
#   x11    an Xvfb display with openbox (without one: --no-wm)
#   gnome  GNOME Shell headless on Wayland (XWayland for X clients), a private system bus,
#          pipewire; the extensions of QW_GNOME_EXTENSIONS enabled (--no-extensions: none)
#   kde    KWin on Wayland nested in an Xvfb display (XWayland for X clients), a private system bus
# When the command ends the desktop ends everything it started (D-Bus-activated services such as
# the portals too, and the document portal's mount: scripts/desktop-lib.sh) and returns the
# command's exit code alone; a problem while ending is a warning.
#   scripts/test-desktop.sh [--session x11|gnome|kde] [--no-wm] [--no-extensions] command [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: $0 [--session x11|gnome|kde] [--no-wm] [--no-extensions] command [args...]" >&2
  exit 2
}
wm=1
session=x11
extensions=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) wm=0; shift ;;
    --no-extensions) extensions=0; shift ;;
    --session) [ $# -ge 2 ] || usage; session=$2; shift 2 ;;
    --session=*) session=${1#--session=}; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
case "$session" in
  x11) ;;
  gnome | kde) [ "$wm" = 1 ] || { echo "test-desktop: --no-wm is for the x11 session" >&2; exit 2; } ;;
  *) usage ;;
esac

if [ -z "${QW_DESKTOP_INNER:-}" ]; then
  # shellcheck source=scripts/desktop-lib.sh
  . "$here/desktop-lib.sh"
  root=$(mktemp -d /tmp/qw-desktop.XXXXXX)
  desktop_open "$root"
  # Also when it fails to start.
  trap desktop_close EXIT

  # The X11 session's display, and the one KWin is nested in; GNOME Shell needs none.
  display=""
  if [ "$session" != gnome ]; then
    # Two desktops started together must not pick the same display: the choice and Xvfb's start
    # happen under a lock of their own (not the one callers hold around whole runs).
    exec 9>/tmp/qw-display.lock
    flock 9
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
  fi

  # Nothing of the caller's session reaches this one (a desktop may start inside another).
  unset WAYLAND_DISPLAY XAUTHORITY DBUS_SYSTEM_BUS_ADDRESS QW_DESKTOP_OUTER_DISPLAY XDG_CURRENT_DESKTOP \
    XDG_SESSION_DESKTOP KDE_FULL_SESSION KDE_SESSION_VERSION
  export XDG_SESSION_TYPE=x11
  export DISPLAY="$display" QW_DESKTOP_INNER=1 QW_DESKTOP_WM="$wm"
  export QW_DESKTOP_SESSION="$session" QW_DESKTOP_EXTENSIONS="$extensions"
  # GNOME Shell's XWayland display is found once it runs. An empty DISPLAY is not the same as
  # none: the accessibility registry started before it tries to open it and dies.
  [ -n "$display" ] || unset DISPLAY
  export HOME="$root/home" XDG_DATA_HOME="$root/home/.local/share" XDG_CONFIG_HOME="$root/home/.config"
  export XDG_CACHE_HOME="$root/home/.cache" XDG_RUNTIME_DIR="$root/run"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # The session bus and what it starts (the portals, themselves Qt programs) run on the
  # session's own platform, not on the one the command was given: the command gets it back.
  export QW_DESKTOP_QPA="${QT_QPA_PLATFORM-}"
  unset QT_QPA_PLATFORM
  desktop_run dbus-run-session -- "$0" "$@"
fi

# Inside the D-Bus session.
root=$QW_DESKTOP_ROOT
pids=()
# shellcheck source=scripts/wayland-desktop.sh
. "$here/wayland-desktop.sh"
# A Wayland session's compositor first (its lock files go with it), then what it used, newest
# first; desktop_close ends the rest. The logs are kept where QW_DESKTOP_LOG_DIR says.
teardown() {
  stop_wayland_session
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  [ -z "${QW_DESKTOP_LOG_DIR:-}" ] || cp "$root"/*.log "$QW_DESKTOP_LOG_DIR"/ 2>/dev/null || true
}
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
  "$launcher" --launch-immediately >"$root/accessibility.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.05
  done
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
fi

case "$QW_DESKTOP_SESSION" in
  gnome) start_gnome_session ;;
  kde) start_kde_session ;;
  *)
    if [ "${QW_DESKTOP_WM}" = "1" ]; then
      openbox --sm-disable >/dev/null 2>&1 &
      pids+=($!)
      sleep 0.3
    fi
    ;;
esac

[ -z "${QW_DESKTOP_QPA:-}" ] || export QT_QPA_PLATFORM="$QW_DESKTOP_QPA"
set +e
"$@"
rc=$?
set -e
exit $rc
