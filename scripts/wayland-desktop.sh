# shellcheck shell=bash
# Sourced by test-desktop.sh inside a desktop's D-Bus session: the Wayland compositors of the
# test desktop (GNOME Shell headless, KWin nested in the desktop's Xvfb) and what they need.
# Each start_* function exports what the command sees; stop_wayland_session ends them.
# Needs: root (the desktop's folder), pids (the array teardown ends), XDG_* set by the caller.

wl_wait() { # wl_wait TRIES COMMAND...: until COMMAND succeeds, every 0.1 s
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

wl_fail() { # the compositor's log explains most failures to start
  echo "test-desktop: $1" >&2
  [ -f "$root/compositor.log" ] && tail -n 30 "$root/compositor.log" >&2
  exit 1
}

# A system bus of the desktop's own: GNOME Shell aborts without one, and neither compositor
# should reach the host's logind or accounts service.
start_system_bus() {
  local socket="$root/system-bus"
  cat >"$root/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$root/system-bus.conf" --nofork --nopidfile >"$root/system-bus.log" 2>&1 &
  pids+=($!)
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$socket"
  wl_wait 100 dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId ||
    wl_fail "the private system bus did not start"
}

# The X display (and its authority file) XWayland serves: the arguments of the compositor's
# Xwayland child. Exports DISPLAY, and XAUTHORITY where there is one.
find_xwayland() {
  local compositor=$1 xw="" tries
  for tries in $(seq 1 300); do
    xw=$(pgrep -P "$compositor" -x Xwayland | head -n 1) && [ -n "$xw" ] && break
    kill -0 "$compositor" 2>/dev/null || wl_fail "the compositor ended while starting"
    sleep 0.1
  done
  [ -n "$xw" ] || wl_fail "the compositor started no XWayland"
  local args=() display="" auth=""
  mapfile -d '' -t args <"/proc/$xw/cmdline"
  for i in "${!args[@]}"; do
    case "${args[$i]}" in
      :[0-9]*) [ -n "$display" ] || display=${args[$i]} ;;
      -auth) auth=${args[$((i + 1))]} ;;
    esac
  done
  [ -n "$display" ] || wl_fail "no display in XWayland's arguments"
  export DISPLAY="$display"
  if [ -n "$auth" ]; then export XAUTHORITY="$auth"; else unset XAUTHORITY; fi
  wl_wait 300 xdpyinfo || wl_fail "XWayland's display $display does not answer"
}

start_pipewire() {
  pipewire >"$root/pipewire.log" 2>&1 &
  pids+=($!)
  wl_wait 100 test -S "$XDG_RUNTIME_DIR/pipewire-0" || wl_fail "pipewire did not start"
}

# The extensions named in QW_GNOME_EXTENSIONS (extension folders, ":" between), installed into
# this desktop's home and enabled before the shell starts: a running shell on Wayland does not
# load a newly installed one. Their UUIDs in gnome_uuids.
install_gnome_extensions() {
  local dirs=() uuid
  gnome_uuids=()
  [ -n "${QW_GNOME_EXTENSIONS:-}" ] || return 0
  IFS=: read -r -a dirs <<<"$QW_GNOME_EXTENSIONS"
  for dir in "${dirs[@]}"; do
    [ -n "$dir" ] || continue
    [ -f "$dir/metadata.json" ] || wl_fail "no metadata.json in the extension folder $dir"
    uuid=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["uuid"])' "$dir/metadata.json") ||
      wl_fail "no uuid in $dir/metadata.json"
    # The UUID names a folder: nothing that leaves the extensions folder.
    [[ "$uuid" =~ ^[A-Za-z0-9][A-Za-z0-9._@-]*$ ]] || wl_fail "the extension uuid '$uuid' is not a folder name"
    mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions/$uuid"
    cp -r "$dir/." "$XDG_DATA_HOME/gnome-shell/extensions/$uuid/"
    gnome_uuids+=("$uuid")
  done
}

gnome_extension_state() { # the state number GetExtensionInfo reports (1: enabled)
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Extensions.GetExtensionInfo "$1" 2>/dev/null |
    sed -n "s/.*'state': <\([0-9.]*\)>.*/\1/p" | cut -d. -f1
}

gnome_overview_active() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null | grep -q true
}

gnome_overview_hidden() { ! gnome_overview_active; }

# The shell opens its overview once it has started, over the windows: the desktop starts as a
# user sees it once they have closed it. Its startup shows it, then it is hidden.
hide_gnome_overview() {
  wl_wait 100 gnome_overview_active || return 0
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
  wl_wait 100 gnome_overview_hidden || echo "test-desktop: the overview stays open" >&2
}

start_gnome_session() {
  start_system_bus
  # ScreenCast streams, which the remote-desktop input's absolute pointer moves are tied to.
  start_pipewire
  local list=""
  gnome_uuids=()
  if [ "${QW_DESKTOP_EXTENSIONS:-1}" = 1 ]; then install_gnome_extensions; fi
  for u in "${gnome_uuids[@]}"; do list+="${list:+, }'$u'"; done
  gsettings set org.gnome.shell enabled-extensions "[$list]"
  gsettings set org.gnome.shell disable-extension-version-validation true
  # As the X11 desktop: nothing locks or blanks; new windows at a known place (the centre),
  # drawn at once without animations.
  gsettings set org.gnome.desktop.session idle-delay 0
  gsettings set org.gnome.desktop.screensaver lock-enabled false
  gsettings set org.gnome.desktop.lockdown disable-lock-screen true
  gsettings set org.gnome.mutter center-new-windows true
  gsettings set org.gnome.desktop.interface enable-animations false
  # What a first login shows: the welcome dialog, and the notice that locking needs GDM. The
  # shell also tells root at every start that it is root, in a banner over the top of the screen
  # while a test takes its screenshots: no banners (notifications still reach the shell's list).
  gsettings set org.gnome.shell welcome-dialog-last-shown-version 999
  gsettings set org.gnome.desktop.notifications show-banners false
  mkdir -p "$XDG_DATA_HOME/gnome-shell"
  touch "$XDG_DATA_HOME/gnome-shell/lock-warning-shown"

  local name=wayland-qw
  env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland \
    gnome-shell --headless --wayland --virtual-monitor 1280x1024 --wayland-display="$name" \
    >"$root/compositor.log" 2>&1 &
  compositor_pid=$!
  # Mutter 43 crashes in meta_context_destroy once it has quit on SIGTERM: the job's end is not
  # reported (its X lock files are removed by stop_wayland_session).
  disown "$compositor_pid"
  wl_wait 300 test -S "$XDG_RUNTIME_DIR/$name" || wl_fail "GNOME Shell did not start"
  wl_wait 300 gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell ShellVersion ||
    wl_fail "GNOME Shell is not on the session bus"
  find_xwayland "$compositor_pid"
  "$here/gnome-input-devices.py" >"$root/input-devices.out" 2>"$root/input-devices.log" &
  pids+=($!)
  wl_wait 100 grep -qx ready "$root/input-devices.out" || wl_fail "no input devices: $(cat "$root/input-devices.log")"
  hide_gnome_overview
  # An extension that fails to load is the caller's to see; the desktop still starts.
  for u in "${gnome_uuids[@]}"; do
    if ! wl_wait 100 test "$(gnome_extension_state "$u")" = 1; then
      echo "test-desktop: the extension $u is not enabled (state $(gnome_extension_state "$u"))" >&2
    fi
  done
  export WAYLAND_DISPLAY="$name" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
  publish_session_environment
}

start_kde_session() {
  local outer=$DISPLAY name=wayland-qw kwin
  start_system_bus
  # As the X11 desktop: nothing locks; new windows in the centre, where the GNOME desktop puts them.
  cat >"$XDG_CONFIG_HOME/kwinrc" <<EOF
[Windows]
Placement=Centered
EOF
  cat >"$XDG_CONFIG_HOME/kscreenlockerrc" <<EOF
[Daemon]
Autolock=false
LockOnResume=false
EOF
  # The packaged binary carries the file capability cap_sys_resource; a container that refuses
  # it refuses the exec ("Operation not permitted"): a copy has no capability.
  kwin=$(command -v kwin_wayland) || wl_fail "kwin_wayland is not installed"
  local probe=0
  "$kwin" --version >/dev/null 2>&1 || probe=$?
  if [ "$probe" = 126 ]; then
    cp "$kwin" "$root/kwin_wayland"
    kwin="$root/kwin_wayland"
  fi
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$outer" XDG_SESSION_TYPE=wayland \
    "$kwin" --x11-display "$outer" --xwayland --width 1280 --height 1024 --socket "$name" \
    >"$root/compositor.log" 2>&1 &
  compositor_pid=$!
  wl_wait 300 test -S "$XDG_RUNTIME_DIR/$name" || wl_fail "KWin did not start"
  wl_wait 300 dbus-send --session --print-reply --dest=org.kde.KWin /KWin org.freedesktop.DBus.Peer.Ping ||
    wl_fail "KWin is not on the session bus"
  find_xwayland "$compositor_pid"
  # Keys and the pointer go in through the outer display, into KWin's window on it.
  export QW_DESKTOP_OUTER_DISPLAY="$outer"
  export WAYLAND_DISPLAY="$name" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE
  export KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
  publish_session_environment
}

# Services the session bus starts on demand (the portals, say) get its environment, which was
# set before there was a compositor: they are told where its displays are.
publish_session_environment() {
  dbus-update-activation-environment DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
    XDG_SESSION_DESKTOP DBUS_SYSTEM_BUS_ADDRESS KDE_FULL_SESSION KDE_SESSION_VERSION QW_DESKTOP_OUTER_DISPLAY \
    2>/dev/null || echo "test-desktop: the session bus's activation environment was not updated" >&2
}

# The compositor first (its clients and XWayland go with it), asked to quit and then killed;
# then the X lock files it made for XWayland, which a compositor that crashed or was killed
# leaves behind (the X11 desktop takes a display whose lock file is there as in use).
stop_wayland_session() {
  [ -n "${compositor_pid:-}" ] || return 0
  local pid=$compositor_pid lock
  compositor_pid=""
  if kill -TERM "$pid" 2>/dev/null; then
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "test-desktop: the compositor did not quit; killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.2
    fi
  fi
  for lock in /tmp/.X*-lock; do
    [ -f "$lock" ] && [ "$(tr -d ' \n' <"$lock" 2>/dev/null)" = "$pid" ] || continue
    kill -0 "$pid" 2>/dev/null && continue
    lock=${lock#/tmp/.X}
    rm -f "/tmp/.X${lock%-lock}-lock" "/tmp/.X11-unix/X${lock%-lock}"
  done
}
