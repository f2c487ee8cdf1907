#!/usr/bin/env bash
# Installs what building and running need, builds the application and the local development
# backend (no tests), starts the backend and runs QuillderWaven on the current X11 display
# (XWayland in a Wayland session); the backend stops when the application exits.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no X11 display (DISPLAY is not set); QuillderWaven needs an X11 display (a Wayland session gives one through XWayland)" >&2
  exit 1
fi

scripts/install-deps.sh --run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target quillderwaven quillderwaven-devserver

if ! xdpyinfo >/dev/null 2>&1; then
  echo "run: cannot open the X11 display $DISPLAY; QuillderWaven needs an X11 display (a Wayland session gives one through XWayland)" >&2
  exit 1
fi

backend_pid=""
stop_backend() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
}
trap stop_backend EXIT

backend=$(find build/tools -type f -name quillderwaven-devserver -perm -u+x 2>/dev/null | head -n 1)
if [ -n "$backend" ]; then
  "$backend" &
  backend_pid=$!
  port=$(sed -n 's/^QW_DEV_PORT:STRING=//p' build/CMakeCache.txt)
  for _ in $(seq 1 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/${port:-47615}") 2>/dev/null && break
    kill -0 "$backend_pid" 2>/dev/null || { echo "run: the development backend did not start" >&2; backend_pid=""; break; }
    sleep 0.1
  done
else
  echo "run: the development backend isn't available (quillderwaven-devserver is not built); starting without it"
fi

set +e
QT_QPA_PLATFORM=xcb build/src/app/quillderwaven "$@"
rc=$?
set -e
exit $rc
