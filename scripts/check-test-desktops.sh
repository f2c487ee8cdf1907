#!/usr/bin/env bash
# Three test desktops started at the same moment must each get an X display of their own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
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
