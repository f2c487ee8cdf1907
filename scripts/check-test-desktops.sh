#!/usr/bin/env bash
# Checks the test desktops themselves: three X11 desktops started at the same moment each get an
# X display of their own; the Wayland ones (two GNOME Shell desktops, one with an extension and one
# started without it, and a KWin one, at the same moment) come up whole and end clean.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# Inside a Wayland desktop: what a test relies on, then an exit status the desktop must return.
if [ "${1:-}" = "--inside" ]; then
  fail() { echo "FAIL $QW_DESKTOP_SESSION: $*"; exit 1; }
  echo "root $QW_DESKTOP_ROOT"
  echo "display $DISPLAY"
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "no Wayland socket $WAYLAND_DISPLAY"
  wayland-info 2>/dev/null | grep -q "'xdg_wm_base'" || fail "the compositor offers no xdg_wm_base"
  xdpyinfo >/dev/null 2>&1 || fail "XWayland's display $DISPLAY does not answer"
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
    string:org.a11y.Status string:IsEnabled 2>/dev/null | grep -q "boolean true" || fail "the accessibility bus is off"
  a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | xargs)
  # A native client, seen on the accessibility bus with its pid.
  GDK_BACKEND=wayland mousepad --disable-server >/dev/null 2>&1 &
  client=$!
  seen=0
  for _ in $(seq 1 150); do
    for name in $(gdbus call --address "$a11y" --dest org.a11y.atspi.Registry \
      --object-path /org/a11y/atspi/accessible/root --method org.a11y.atspi.Accessible.GetChildren 2>/dev/null |
      grep -o "':[0-9.]*'" | tr -d "'"); do
      pid=$(gdbus call --address "$a11y" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
      [ "$pid" = "$client" ] && seen=1
    done
    [ "$seen" = 1 ] && break
    sleep 0.2
  done
  kill "$client"
  [ "$seen" = 1 ] || fail "a native mousepad never appeared on the accessibility bus"
  if [ "$QW_DESKTOP_SESSION" = gnome ]; then
    info=$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.gnome.Shell.Extensions.GetExtensionInfo qw-check@quillderwaven.test)
    if [ "$QW_DESKTOP_EXTENSIONS" = 1 ]; then
      echo "$info" | grep -q "'state': <1.0>" || fail "the extension is not enabled: $info"
    else
      echo "$info" | grep -q "'state'" && fail "an extension was installed with --no-extensions: $info"
    fi
  fi
  echo "ok"
  exit 7
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for i in 1 2 3; do
  # Each starts a desktop of its own, also when this runs inside one.
  env -u QW_DESKTOP_INNER -u DISPLAY "$here/scripts/test-desktop.sh" --no-wm \
    sh -c 'echo "display $DISPLAY"; sleep 2' >"$out/$i" 2>&1 &
done
wait
displays=$(grep -h '^display :' "$out"/* | sort)
echo "$displays"
[ "$(echo "$displays" | wc -l)" -eq 3 ] || { echo "a desktop did not start" >&2; cat "$out"/* >&2; exit 1; }
[ "$(echo "$displays" | uniq | wc -l)" -eq 3 ] || { echo "two desktops share a display" >&2; exit 1; }

# The Wayland desktops. An extension that does nothing, to see it installed and enabled.
mkdir -p "$out/extension"
cat >"$out/extension/metadata.json" <<'EOF'
{"uuid": "qw-check@quillderwaven.test", "name": "Check", "description": "Does nothing.", "shell-version": ["43"]}
EOF
printf 'function init() {}\nfunction enable() {}\nfunction disable() {}\n' >"$out/extension/extension.js"
declare -A rcs
for run in gnome "gnome --no-extensions" kde; do
  file="$out/wayland-${run// /}"
  # shellcheck disable=SC2086 # the run's options
  env -u QW_DESKTOP_INNER -u DISPLAY QW_GNOME_EXTENSIONS="$out/extension" \
    "$here/scripts/test-desktop.sh" --session $run "$0" --inside >"$file" 2>&1 &
  rcs[$file]=$!
done
status=0
for file in "${!rcs[@]}"; do
  rc=0
  wait "${rcs[$file]}" || rc=$?
  name=$(basename "$file")
  root=$(sed -n 's/^root //p' "$file")
  display=$(sed -n 's/^display //p' "$file")
  problem=""
  grep -q '^ok$' "$file" || problem=$(grep '^FAIL' "$file" || echo "did not start")
  [ -n "$problem" ] || [ "$rc" = 7 ] || problem="ended with $rc, not the command's 7"
  # Ended clean: nothing of it left running, mounted or on disk, no stale X lock file.
  if [ -z "$problem" ] && [ -n "$root" ]; then
    left=$(env -u QW_DESKTOP_ROOT grep -lsxzF "QW_DESKTOP_ROOT=$root" /proc/[0-9]*/environ 2>/dev/null || true)
    [ -z "$left" ] || problem="left running: $(for f in $left; do cat "${f%/environ}/comm"; done | xargs)"
    [ ! -e "$root" ] || problem="$problem; its folder is still there"
    ! awk '{print $2}' /proc/self/mounts | grep -q "^$root/" || problem="$problem; a mount is left"
    lock="/tmp/.X${display#:}-lock"
    if [ -f "$lock" ] && ! kill -0 "$(tr -d ' \n' <"$lock")" 2>/dev/null; then
      problem="$problem; a stale lock file $lock"
    fi
  fi
  if [ -n "$problem" ]; then
    echo "$name: $problem" >&2
    grep -v '^dbus-daemon\[' "$file" | tail -n 20 >&2
    status=1
  else
    echo "$name: up on XWayland $display, ended clean"
  fi
done
xwayland=$(grep -h '^display :' "$out"/wayland-* | sort)
[ "$(echo "$xwayland" | uniq | wc -l)" -eq "$(echo "$xwayland" | wc -l)" ] || {
  echo "two Wayland desktops share an XWayland display" >&2
  status=1
}
exit "$status"
