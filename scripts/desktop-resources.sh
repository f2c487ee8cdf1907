#!/usr/bin/env bash
# Writes the ctest resource file that bounds how many test desktops run at once, and prints its
# absolute path: scripts/desktop-resources.sh BUILD_DIR [CORES]
#   --slots: prints only the number of desktops at once.
# Each desktop test takes one "desktops" slot, a GNOME Shell desktop two (cmake/QwTesting.cmake).
# Slots: twice the cores, as many GiB as half the memory holds, at most eight, at least the two
# a GNOME Shell desktop takes.
# - Memory: a desktop at its peak holds about 600 MiB (proportional set size of all its
#   processes: Firefox 590, Chromium 480, LibreOffice Writer 310, measured here); a GiB each
#   leaves room for a test's peak, and the other half of the memory for the build, the lint
#   stage beside the tests and the non-desktop tests. On 24 GiB: 12, not the bound.
# - CPU: a desktop keeps a core busy only while an application starts, and waits on it the rest
#   of the time: the whole suite took 6.5 CPU-minutes in 6.3 minutes with four desktops at once.
#   Two per core keep the cores busy without starving any. On two cores: four.
# - At most eight: past that the suite's time is its longest test's.
set -euo pipefail
only_slots=0
if [ "${1:-}" = "--slots" ]; then only_slots=1; shift; fi
build=${1:-.}
cores=${2:-$(nproc)}
memory_kib=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)
by_memory=$((memory_kib / 2 / 1048576))
slots=$((2 * cores))
[ "$slots" -le "$by_memory" ] || slots=$by_memory
[ "$slots" -le 8 ] || slots=8
[ "$slots" -ge 2 ] || slots=2
if [ "$only_slots" = 1 ]; then echo "$slots"; exit 0; fi
# Absolute: ctest reads it after changing into its test directory.
file="$(cd "$build" && pwd)/desktops.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktops": [{"id": "0", "slots": %d}]}]}\n' \
  "$slots" >"$file"
echo "$file"
