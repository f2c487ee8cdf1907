#!/usr/bin/env bash
# The test desktops: three started at the same moment each get an X display of their own, and a
# desktop ends everything its session started and returns its command's status alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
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
exit "$failed"
