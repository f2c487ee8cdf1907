# Sourced by test-desktop.sh: desktop_teardown ROOT ends what a test desktop left behind once
# its session bus is gone. Services the bus activated (portals, dconf, the document portal)
# outlive it, and the document portal's FUSE mount under ROOT would stop its files from being
# removed. A problem here is printed, never the command's exit status.

# Processes of this desktop: each started inside it inherits QW_DESKTOP_ROOT=ROOT, also those
# the bus activated.
desktop_processes() {
  local marker="QW_DESKTOP_ROOT=$1" file pid
  # grep itself must not carry the marker, nor this script (its environment is the one it was
  # started with, without the marker; a subshell of it has the same).
  env -u QW_DESKTOP_ROOT grep -lsxzF "$marker" /proc/[0-9]*/environ 2>/dev/null | while read -r file; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] && echo "$pid"
  done
}

desktop_mounts() { awk -v r="$1/" 'index($2, r) == 1 { print $2 }' /proc/self/mounts; }

desktop_teardown() {
  local root=$1 mounts pids=() names
  # First the mounts: a FUSE daemon killed first leaves a mount that nothing under it can pass.
  mounts=$(desktop_mounts "$root")
  for m in $mounts; do
    fusermount3 -u -z "$m" 2>/dev/null || fusermount -u -z "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  # One may have gone by itself meanwhile (auto_unmount, once its daemon ended).
  for m in $(desktop_mounts "$root"); do echo "test-desktop: could not unmount $m" >&2; done
  mapfile -t pids < <(desktop_processes "$root")
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 1 30); do
    mapfile -t pids < <(desktop_processes "$root")
    [ ${#pids[@]} -gt 0 ] || return 0
    sleep 0.1
  done
  names=$(for p in "${pids[@]}"; do cat "/proc/$p/comm" 2>/dev/null; done | sort | uniq -c | xargs)
  echo "test-desktop: killed what did not end when asked: $names" >&2
  kill -KILL "${pids[@]}" 2>/dev/null || true
}
