#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test inside the test desktop.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

scripts/install-deps.sh
# QW_WERROR=ON (as CI sets it) makes warnings errors.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_WERROR="${QW_WERROR:-OFF}"
cmake --build build --parallel "$(nproc)"
# Desktop tests drive real applications through a shared accessibility bus; one that fails is run
# once more before it counts, and both runs are in the log.
scripts/test-desktop.sh ctest --test-dir build --output-on-failure --parallel "$(nproc)" --repeat until-pass:2 "$@"
