#!/usr/bin/env bash
# The test desktops: three started at the same moment each get an X display of their own, a
# desktop ends everything its session started and returns its command's status alone, and the
# Wayland ones (two GNOME Shell desktops, one with an extension and one without, and a KWin one,
# at the same moment) come up whole and end clean.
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

# shellcheck source=scripts/desktop-lib.sh
. "$here/scripts/desktop-lib.sh"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Each starts a desktop of its own, also when this runs inside one.
desktop() { env -u QW_DESKTOP_INNER -u DISPLAY -u QW_DESKTOP_ROOT "$here/scripts/test-desktop.sh" "$@"; }

for i in 1 2 3; do
  (
    status=0
    desktop --no-wm sh -c 'echo "display $DISPLAY"; sleep 2' || status=$?
    echo "status $status"
  ) >"$out/$i" 2>&1 &
done
wait
displays=$(grep -h '^display :' "$out"/[123] | sort)
echo "$displays"
[ "$(echo "$displays" | wc -l)" -eq 3 ] || { fail "a desktop did not start"; cat "$out"/[123] >&2; }
[ "$(echo "$displays" | uniq | wc -l)" -eq 3 ] || fail "two desktops share a display"
[ "$(grep -h '^status ' "$out"/[123] | sort -u)" = "status 0" ] || fail "a desktop whose command succeeded failed"

# A desktop whose applications started the portals, as GTK's do (mousepad asks the desktop
# portal for settings, which starts the document portal and its FUSE mount at
# $XDG_RUNTIME_DIR/doc), and whose command ends with status 3 while they still run: a document
# portal that has not had the CPU to notice that the bus went (stopped here, as on a loaded
# machine) and an application left running in a session of its own.
cat >"$out/portals.sh" <<'INNER'
echo "root $QW_DESKTOP_ROOT"
gdbus call --session --dest org.freedesktop.portal.Documents --object-path /org/freedesktop/portal/documents \
  --method org.freedesktop.portal.Documents.GetMountPoint >/dev/null
dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
  org.freedesktop.DBus.Peer.Ping >/dev/null
grep -q " $XDG_RUNTIME_DIR/doc " /proc/self/mountinfo && echo "document portal mounted"
setsid sleep 600 </dev/null >/dev/null 2>&1 &
for pid in $(pgrep -x xdg-document-po); do
  tr '\0' '\n' <"/proc/$pid/environ" | grep -qxF "QW_DESKTOP_ROOT=$QW_DESKTOP_ROOT" && kill -STOP "$pid"
done
exit 3
INNER
if [ -x /usr/libexec/xdg-document-portal ] && [ -e /dev/fuse ]; then
  status=0
  # Bounded: an old teardown hangs in rm on the stopped portal's mount.
  timeout 60 env -u QW_DESKTOP_INNER -u DISPLAY -u QW_DESKTOP_ROOT "$here/scripts/test-desktop.sh" --no-wm \
    sh "$out/portals.sh" >"$out/portals.out" 2>"$out/portals.err" || status=$?
  root=$(awk '/^root /{print $2}' "$out/portals.out")
  grep -q "document portal mounted" "$out/portals.out" || fail "the document portal did not mount (the check shows nothing)"
  [ "$status" = 3 ] || fail "the desktop returned $status, its command 3: $(grep -v '^dbus-daemon' "$out/portals.err" | tail -3)"
  if [ -n "$root" ]; then
    [ -z "$(desktop_mounts "$root")" ] || fail "still mounted: $(desktop_mounts "$root")"
    [ ! -e "$root" ] || fail "$root is left"
    left=$(desktop_processes "$root")
    if [ -n "$left" ]; then
      fail "still running: $(ps -o pid=,comm= -p "$(echo "$left" | paste -sd,)" | tr '\n' ' ')"
      desktop_open "$root"
      desktop_close 2>/dev/null
    fi
  else
    fail "the desktop's command did not run: $(tail -3 "$out/portals.err")"
  fi
  ! grep -h "^test-desktop: warning:" "$out/portals.err" || fail "the desktop warned while ending"
else
  echo "SKIP: no document portal or no FUSE on this machine"
fi
# A desktop killed outright, as ctest ends a test past its timeout: its watcher ends the rest.
cat >"$out/killed.sh" <<'INNER'
echo "root $QW_DESKTOP_ROOT"
gdbus call --session --dest org.freedesktop.portal.Documents --object-path /org/freedesktop/portal/documents \
  --method org.freedesktop.portal.Documents.GetMountPoint >/dev/null 2>&1
echo "started"
exec sleep 600
INNER
env -u QW_DESKTOP_INNER -u DISPLAY -u QW_DESKTOP_ROOT "$here/scripts/test-desktop.sh" --no-wm \
  sh "$out/killed.sh" >"$out/killed.out" 2>"$out/killed.err" &
desktop_pid=$!
for _ in $(seq 1 300); do grep -q '^started' "$out/killed.out" && break; sleep 0.1; done
root=$(awk '/^root /{print $2}' "$out/killed.out")
kill -KILL "$desktop_pid"
wait "$desktop_pid" 2>/dev/null || true
if [ -z "$root" ]; then
  fail "the killed desktop's command did not run: $(tail -3 "$out/killed.err")"
else
  for _ in $(seq 1 300); do
    [ ! -e "$root" ] && [ -z "$(desktop_processes "$root")" ] &&
      [ -z "$(desktop_processes "$root" QW_DESKTOP_SERVER)" ] && break
    sleep 0.1
  done
  left="$(desktop_processes "$root") $(desktop_processes "$root" QW_DESKTOP_SERVER)"
  if [ -n "${left// /}" ]; then
    fail "still running 30 s after the desktop was killed: $(ps -o pid=,comm= -p "$(echo $left | tr ' ' ,)" | tr '\n' ' ')"
    desktop_open "$root"
    desktop_close 2>/dev/null
  fi
  [ -z "$(desktop_mounts "$root")" ] || fail "still mounted after the desktop was killed: $(desktop_mounts "$root")"
  [ ! -e "$root" ] || fail "$root is left after the desktop was killed"
fi
# The Wayland desktops. An extension that does nothing, to see it installed and enabled.
mkdir -p "$out/extension"
cat >"$out/extension/metadata.json" <<'EOF'
{"uuid": "qw-check@quillderwaven.test", "name": "Check", "description": "Does nothing.", "shell-version": ["43"]}
EOF
printf 'function init() {}\nfunction enable() {}\nfunction disable() {}\n' >"$out/extension/extension.js"
declare -A runs
for run in gnome "gnome --no-extensions" kde; do
  file="$out/wayland-${run// /}"
  # shellcheck disable=SC2086 # the run's options
  QW_GNOME_EXTENSIONS="$out/extension" desktop --session $run "$0" --inside >"$file" 2>&1 &
  runs[$file]=$!
done
for file in "${!runs[@]}"; do
  rc=0
  wait "${runs[$file]}" || rc=$?
  name=$(basename "$file")
  root=$(sed -n 's/^root //p' "$file")
  display=$(sed -n 's/^display //p' "$file")
  problem=""
  grep -q '^ok$' "$file" || problem=$(grep '^FAIL' "$file" || echo "did not start")
  [ -n "$problem" ] || [ "$rc" = 7 ] || problem="ended with $rc, not the command's 7"
  # Ended clean: nothing of it left running, mounted or on disk, no stale X lock file.
  if [ -z "$problem" ] && [ -n "$root" ]; then
    left="$(desktop_processes "$root") $(desktop_processes "$root" QW_DESKTOP_SERVER)"
    [ -z "${left// /}" ] || problem="left running: $(ps -o comm= -p "$(echo $left | tr ' ' ,)" | xargs)"
    [ ! -e "$root" ] || problem="$problem; its folder is still there"
    [ -z "$(desktop_mounts "$root")" ] || problem="$problem; a mount is left"
    lock="/tmp/.X${display#:}-lock"
    if [ -f "$lock" ] && ! kill -0 "$(tr -d ' \n' <"$lock")" 2>/dev/null; then
      problem="$problem; a stale lock file $lock"
    fi
  fi
  if [ -n "$problem" ]; then
    fail "$name: $problem"
    grep -v '^dbus-daemon\[' "$file" | tail -n 20 >&2
  else
    echo "$name: up on XWayland $display, ended clean"
  fi
done
xwayland=$(grep -h '^display :' "$out"/wayland-* | sort)
[ "$(echo "$xwayland" | uniq | wc -l)" -eq "$(echo "$xwayland" | wc -l)" ] ||
  fail "two Wayland desktops share an XWayland display"
exit "$failed"
