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
# Each test runs once: one that fails counts as failed. Desktop tests run side by side, each in
# a desktop of its own, as many at once as the resource file allows.
scripts/test-desktop.sh ctest --test-dir build --output-on-failure --parallel "$(nproc)" \
  --resource-spec-file "$(scripts/desktop-resources.sh build)" "$@"
