#!/usr/bin/env bash
# Writes the ctest resource file that bounds how many test desktops run at once, and prints its
# absolute path: scripts/desktop-resources.sh BUILD_DIR [JOBS]
# Each desktop test takes one "desktops" slot, a GNOME Shell desktop two; a desktop with a
# browser or an office suite in it keeps about one core busy while it starts, so there are as
# many slots as jobs, at most four, at least the two a GNOME Shell desktop takes.
set -euo pipefail
build=$1
jobs=${2:-$(nproc)}
slots=$((jobs < 4 ? jobs : 4))
[ "$slots" -ge 2 ] || slots=2
# Absolute: ctest reads it after changing into its test directory.
file="$(cd "$build" && pwd)/desktops.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktops": [{"id": "0", "slots": %d}]}]}\n' \
  "$slots" >"$file"
echo "$file"
