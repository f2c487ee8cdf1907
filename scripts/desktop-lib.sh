# shellcheck shell=bash
# The start and end that every test desktop shares (X11 and Wayland alike); source it from bash.
#
#   desktop_open ROOT      ROOT, a fresh directory, becomes the desktop's: QW_DESKTOP_ROOT=ROOT
#                          is exported, and every program started from then on carries it in its
#                          environment, D-Bus-activated services too (the bus daemon hands its
#                          own environment on): that is how desktop_close finds them.
#                          A watcher ends the desktop too if this shell is killed outright.
#   desktop_start_server CMD...
#                          starts CMD (the display server: Xvfb, a compositor) in the background
#                          with a marker of its own (QW_DESKTOP_SERVER=ROOT), $desktop_server_pid
#                          its pid: ended last, once its clients are gone. Redirect as for CMD.
#   desktop_keep PID...    other programs to end last, by pid.
#   desktop_close          ends the desktop: every live process that carries the marker
#                          (TERM, then KILL after a grace), the kept ones, then unmounts what is
#                          mounted under ROOT (the document portal's FUSE file system at
#                          $XDG_RUNTIME_DIR/doc; lazily when busy) and removes ROOT. Safe to call
#                          twice. A problem is a warning on stderr, never a status: it returns 0.
#   desktop_run CMD...     runs CMD, then desktop_close, and exits with CMD's status alone (also
#                          when a signal ends the desktop: 128+N).
#   desktop_processes ROOT [VARIABLE]
#                          the pids of live processes that carry ROOT's marker (VARIABLE=ROOT,
#                          default QW_DESKTOP_ROOT), one a line.
#   desktop_mounts ROOT    the mount points at or under ROOT, deepest first.
#
# DESKTOP_NAME (default: "test-desktop") prefixes the warnings.

desktop_root=""
desktop_kept=()

desktop_warn() { echo "${DESKTOP_NAME:-test-desktop}: warning: $*" >&2; }

desktop_open()
{
  desktop_root=$1
  desktop_lib=${BASH_SOURCE[0]}
  # Ended without a word (SIGKILL, as ctest ends a test past its timeout), this shell runs no
  # desktop_close: a watcher in a session of its own, started before the marker, does.
  # shellcheck disable=SC2016
  setsid bash -c '. "$1"; desktop_root=$2; while kill -0 "$3" 2>/dev/null; do sleep 1; done; desktop_close' \
    desktop-watcher "$desktop_lib" "$desktop_root" "$$" </dev/null >/dev/null 2>&1 &
  desktop_watcher=$!
  export QW_DESKTOP_ROOT="$desktop_root"
}

desktop_start_server()
{
  env -u QW_DESKTOP_ROOT QW_DESKTOP_SERVER="$desktop_root" "$@" &
  # shellcheck disable=SC2034 # for the caller
  desktop_server_pid=$!
}

desktop_keep() { desktop_kept+=("$@"); }

desktop_processes()
{
  local - root=$1 variable=${2:-QW_DESKTOP_ROOT} file pid
  set +e
  # /proc/PID/environ is the environment a program was started with: the marker stays there
  # whatever the program did with its variables since; a zombie's reads empty. One grep for all.
  env -u QW_DESKTOP_ROOT grep -lzxF "$variable=$root" /proc/[0-9]*/environ 2>/dev/null |
    while read -r file; do
      pid=${file#/proc/}
      pid=${pid%/environ}
      [ "$pid" = "$$" ] || [ "$pid" = "${BASHPID:-}" ] || echo "$pid"
    done
  return 0
}

desktop_mounts()
{
  # Field 5 of mountinfo is the mount point (spaces and such as octal escapes: ROOT has none).
  awk -v root="$1" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo 2>/dev/null |
    sort -r
  return 0
}

# Running and not a zombie.
desktop_alive() { kill -0 "$1" 2>/dev/null && ! grep -qs '^State:[[:space:]]*Z' "/proc/$1/status"; }

# Waits up to $1 tenths of a second for the pids that follow to be gone.
desktop_await_gone()
{
  local - tenths=$1 pid alive
  set +e
  shift
  for _ in $(seq 1 "$tenths"); do
    alive=0
    for pid in "$@"; do
      desktop_alive "$pid" && alive=1 && break
    done
    [ "$alive" = 0 ] && return 0
    sleep 0.1
  done
  return 1
}

desktop_unmount()
{
  # fusermount for a FUSE mount of one's own, umount for the rest (as root); lazily when busy:
  # the mount leaves the tree at once and goes with its last user.
  fusermount3 -uq "$1" 2>/dev/null || fusermount -uq "$1" 2>/dev/null || umount "$1" 2>/dev/null ||
    fusermount3 -uqz "$1" 2>/dev/null || fusermount -uqz "$1" 2>/dev/null || umount -l "$1" 2>/dev/null
}

desktop_unmount_all()
{
  local mount
  for mount in $(desktop_mounts "$1"); do
    # Its program may have unmounted it meanwhile, on seeing the bus go.
    desktop_unmount "$mount" || ! desktop_mounts "$1" | grep -qxF "$mount" || desktop_warn "cannot unmount $mount"
  done
}

# TERM (and CONT: a stopped program takes its TERM once continued) to the processes that carry
# the marker $2=$1, KILL to those left after 5 s.
desktop_end_marked()
{
  local - root=$1 variable=$2 pids left
  set +e
  pids=$(desktop_processes "$root" "$variable")
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  # shellcheck disable=SC2086
  kill -CONT $pids 2>/dev/null
  # shellcheck disable=SC2086
  desktop_await_gone 50 $pids && return 0
  left=$(desktop_processes "$root" "$variable")
  [ -n "$left" ] || return 0
  desktop_warn "killing what did not end on TERM: $(ps -o comm= -p "$(echo "$left" | paste -sd,)" | tr '\n' ' ')"
  # shellcheck disable=SC2086
  kill -KILL $left 2>/dev/null
  # shellcheck disable=SC2086
  desktop_await_gone 20 $left || desktop_warn "still running after KILL: $left"
}

desktop_close()
{
  [ -n "$desktop_root" ] || return 0
  local - root=$desktop_root
  set +e
  desktop_root=""
  # What runs from here on is not of the desktop.
  unset QW_DESKTOP_ROOT
  [ -z "${desktop_watcher:-}" ] || kill "$desktop_watcher" 2>/dev/null
  desktop_watcher=""
  # The document portal's mount first: without it the portal ends by itself, and nothing below
  # can hang on it.
  desktop_unmount_all "$root"
  desktop_end_marked "$root" QW_DESKTOP_ROOT
  if [ ${#desktop_kept[@]} -gt 0 ]; then
    kill -TERM "${desktop_kept[@]}" 2>/dev/null
    desktop_await_gone 30 "${desktop_kept[@]}" || kill -KILL "${desktop_kept[@]}" 2>/dev/null
    desktop_kept=()
  fi
  desktop_end_marked "$root" QW_DESKTOP_SERVER
  # A program that was still starting may have mounted again.
  desktop_unmount_all "$root"
  if [ -n "$(desktop_mounts "$root")" ]; then
    desktop_warn "left $root in place, still mounted: $(desktop_mounts "$root" | tr '\n' ' ')"
    return 0
  fi
  rm -rf "$root" 2>/dev/null || desktop_warn "cannot remove all of $root: $(rm -rf "$root" 2>&1 | head -3)"
  return 0
}

desktop_run()
{
  local status=0
  trap 'desktop_close; exit 129' HUP
  trap 'desktop_close; exit 130' INT
  trap 'desktop_close; exit 143' TERM
  # In the background, so that a signal is taken at once, not when the command ends; with this
  # shell's standard input, not the /dev/null a background command gets.
  "$@" <&0 &
  wait "$!" || status=$?
  trap - HUP INT TERM
  desktop_close
  exit "$status"
}
