#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test inside the test desktop.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

scripts/install-deps.sh
# QW_WERROR=ON (as CI sets it) makes warnings errors.
# Line tables only: backtraces keep file and line, and the build costs a third less.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_WERROR="${QW_WERROR:-OFF}" -DQW_DEBUG_INFO=lines
cmake --build build --parallel "$(nproc)"
# QW_WHILE_TESTING: a command run beside the tests, on the finished build, at the lowest CPU
# priority (CI's lint stage: the desktop tests spend much of their time waiting for editors).
# Its output follows the tests'; the run fails if either fails.
beside=""
if [ -n "${QW_WHILE_TESTING:-}" ]; then
  beside_log=$(mktemp)
  nice -n 19 bash -c "$QW_WHILE_TESTING" >"$beside_log" 2>&1 &
  beside=$!
fi
# Each test runs once: one that fails counts as failed. Desktop tests run side by side, each in
# a desktop of its own, as many at once as the resource file allows; they mostly wait on their
# applications, so they come on top of one job per core for the rest.
status=0
jobs=$(($(nproc) + $(scripts/desktop-resources.sh --slots build)))
scripts/test-desktop.sh ctest --test-dir build --output-on-failure --parallel "$jobs" \
  --resource-spec-file "$(scripts/desktop-resources.sh build)" "$@" || status=$?
if [ -n "$beside" ]; then
  beside_status=0
  wait "$beside" || beside_status=$?
  cat "$beside_log"
  rm -f "$beside_log"
  [ "$status" -ne 0 ] || status=$beside_status
fi
exit "$status"
