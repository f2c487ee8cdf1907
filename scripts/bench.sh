#!/usr/bin/env bash
# The project's own benchmarks, in the private test desktop, beside a peer Qt tray application
# (CopyQ) started in the same desktop at the same time. Prints one table. Not part of the tests.
#   scripts/bench.sh [SECONDS]    idle window in seconds (60 unless told; e.g. 10 to iterate)
# QW_BENCH_ONLY=monitoring leaves out the store, the history page, the long texts and the latency
# in KWrite and Firefox (QW_BENCH_EDITORS=1 keeps that).
# QW_BENCH_KEEP=DIR keeps the raw results and logs there (the desktop's folder goes at the end).
# QW_BENCH_ONLY=startup takes only the first window over an empty and a 100,000-suggestion store,
# warm and cold (QW_BENCH_STARTUP_BEFORE=BINARY measures another build beside ours in the same
# runs; QW_BENCH_STARTUP_RUNS, 5 unless told, launches per figure).
# QW_BENCH_ONLY=front takes only the monitor by itself beside the floor by what is in front
# (nothing, xterm, mousepad, mousepad stopped, its own window); QW_BENCH_ONLY=held only a word
# held and select -> button in mousepad and KWrite over 1 KB, 5 MB and 20 MB, with the memory
# after the large document; QW_BENCH_ONLY=monitor-alone both.
# QW_BUILD_DIR picks the build folder (default: build); QW_BENCH_NO_BUILD=1 runs the binaries
# found there as they are (e.g. a copy kept from an earlier commit); QW_BENCH_ONLY=memory takes
# only the memory at rest, signed in and monitoring.
set -euo pipefail

secs=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QW_BUILD_DIR:-$root/build}

if [ -z "${QW_DESKTOP_INNER:-}" ]; then
  if ! command -v copyq >/dev/null; then
    sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends copyq >/dev/null
  fi
  [ -n "${QW_BENCH_NO_BUILD:-}" ] ||
    cmake --build "$build" --parallel 2 --target qw-bench-shell qw-bench-store qw-bench-longtext qw-bench-history \
      quillderwaven quillderwaven-devserver qw-bench-find qw-bench-floor qw-bench-typist qw-bench-startup-store \
      ax-probe >/dev/null
  # The program talks to the origin it was built with: one configured first with another port keeps
  # that origin in its cache, and would sign in at whatever backend listens there.
  dev_port=$(sed -n 's/^QW_DEV_PORT:STRING=//p' "$build/CMakeCache.txt")
  origin=$(sed -n 's/^QW_API_ORIGIN:STRING=//p' "$build/CMakeCache.txt")
  case "$origin" in
    ""|*":${dev_port:-47615}"|*":${dev_port:-47615}/"*) ;;
    *) echo "bench: the program's backend ($origin) is not on the development port ${dev_port:-47615}; configure with" \
         "-DQW_API_ORIGIN (and the other hosts) on that port" >&2; exit 1 ;;
  esac
  exec flock /tmp/qw-desktop.lock "$root/scripts/test-desktop.sh" "$0" "$@"
fi

# --- inside the test desktop ---------------------------------------------------------------
work="$QW_DESKTOP_ROOT/bench"
mkdir -p "$work"
pids=()
# Waited for, so that none still writes into the desktop's home while it is removed.
stop() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop EXIT
now() { date +%s.%N; }
# Milliseconds from $1 (epoch) until a visible window of process $2 exists; -1 after 30 s.
window_after() {
  local t0=$1 pid=$2
  for _ in $(seq 1 1500); do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      python3 -c "import sys; print(round((float(sys.argv[2]) - float(sys.argv[1])) * 1000))" "$t0" "$(now)"
      return
    fi
    sleep 0.02
  done
  echo -1
}
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo -1; }

held=$(( secs / 4 > 5 ? secs / 4 : 5 ))
samples=$(( secs >= 60 ? 20 : 8 ))
runs=$(( secs >= 60 ? 30 : 10 ))

only=${QW_BENCH_ONLY:-}

# A 50,000-character document of words and lines.
python3 - "$work/document.txt" <<'PY'
import sys
words = "the quick brown fox jumps over a lazy dog while seven bright owls watch".split()
out, n = [], 0
while n < 50000:
    line = " ".join(words[(n // 7 + k) % len(words)] for k in range(10)) + "\n"
    out.append(line)
    n += len(line)
open(sys.argv[1], "w").write("".join(out)[:50000])
PY

# --- the first window over a large store ------------------------------------------------------
# The program started over a store of N suggestions (0 and 100,000), its file in the page cache
# (warm) or dropped from it (cold: written back, then posix_fadvise DONTNEED), N launches each;
# from the launch to its first visible window. The same file each launch (a fresh copy), so
# nothing one launch leaves counts for the next. Prints its own table: medians, and the load
# average over the runs of each figure.
startup_row() {
  local dir="$XDG_DATA_HOME/Quillderwaven" each=${QW_BENCH_STARTUP_RUNS:-5}
  local file="$dir/QuillderwavenDB-prod.sqlite" builds=("ours=$build/src/app/quillderwaven")
  [ -z "${QW_BENCH_STARTUP_BEFORE:-}" ] || builds+=("before=$QW_BENCH_STARTUP_BEFORE")
  : > "$work/startup.txt"
  for n in 0 100000; do
    echo "bench: start-up over $n stored" >&2
    rm -f "$work/startup-$n.sqlite"
    "$build/bench/qw-bench-startup-store" --path "$work/startup-$n.sqlite" --records "$n" > "$work/startup-store-$n.json"
    for cache in warm cold; do
      for r in $(seq 1 "$each"); do
        for b in "${builds[@]}"; do
          local name=${b%%=*} bin=${b#*=} p ms load
          mkdir -p "$dir"
          rm -f "$file" "$file-wal" "$file-shm"
          cp "$work/startup-$n.sqlite" "$file"
          if [ "$cache" = cold ]; then
            python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY); os.fsync(fd); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)' "$file"
          else
            cat "$file" > /dev/null
          fi
          load=$(cut -d' ' -f1 /proc/loadavg)
          local t0; t0=$(now)
          "$bin" >/dev/null 2>&1 &
          p=$!
          ms=$(window_after "$t0" "$p")
          kill "$p" 2>/dev/null || true
          for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
          kill -9 "$p" 2>/dev/null || true
          wait "$p" 2>/dev/null || true
          echo "$name $n $cache $ms $load" >> "$work/startup.txt"
        done
      done
    done
  done
  rm -f "$file" "$file-wal" "$file-shm" "$work"/startup-*.sqlite
  python3 - "$work/startup.txt" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, n, cache, ms, load = line.split()
    rows.setdefault((name, int(n), cache), []).append((int(ms), float(load)))
print("first window (ms, median of launches; load average over them)")
print(f"{'build':8} {'stored':>7} {'cache':5} {'median':>7} {'min':>6} {'max':>6}  load")
for (name, n, cache), v in sorted(rows.items(), key=lambda kv: (kv[0][1], kv[0][2], kv[0][0])):
    ms = [m for m, _ in v]
    loads = [l for _, l in v]
    print(f"{name:8} {n:>7} {cache:5} {statistics.median(ms):>7.0f} {min(ms):>6} {max(ms):>6}  "
          f"{min(loads):.2f}-{max(loads):.2f}")
PY
}
if [ "$only" = startup ] || [ -z "$only" ]; then
  QT_QPA_PLATFORM=xcb startup_row
  [ "$only" != startup ] || exit 0
fi

# --- the monitor by itself beside the floor: what is in front, and a selection held -----------
# ax-probe --monitor is the monitor alone (the accessibility layer, the loop, the analysis), with
# no window of its own; qw-bench-floor a Qt program that only wakes every 0.5 s. Both are
# measured over the same window: CPU time of all threads (the scheduler's) and wake-ups
# (voluntary context switches), with the load average at the window's start and end.
# 0 for a process that is not there (or gone meanwhile).
cpu_ns() { { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
wakes() { { cat /proc/"$1"/task/*/status 2>/dev/null || true; } | awk '/^voluntary_ctxt_switches/ { s += $2 } END { printf "%.0f\n", s }'; }
private_dirty() { awk '/^Private_Dirty:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo -1; }
rows_file="$work/monitor-rows.txt"
# One row of $rows_file: $1 the figure, $2 ours, $3 the floor, $4 the goal (a ratio), $5 another
# process measured beside them (the editor answering us), $6 seconds.
monitor_window() {
  local label=$1 ours=$2 fl=$3 goal=$4 other=${5:-0} length=${6:-$secs} l0 l1 c0 c1 f0 f1 w0 w1 v0 v1 o0 o1
  l0=$(cut -d' ' -f1 /proc/loadavg)
  c0=$(cpu_ns "$ours"); f0=$(cpu_ns "$fl"); w0=$(wakes "$ours"); v0=$(wakes "$fl"); o0=$(cpu_ns "$other")
  sleep "$length"
  c1=$(cpu_ns "$ours"); f1=$(cpu_ns "$fl"); w1=$(wakes "$ours"); v1=$(wakes "$fl"); o1=$(cpu_ns "$other")
  l1=$(cut -d' ' -f1 /proc/loadavg)
  kill -0 "$ours" 2>/dev/null || { echo "bench: the probe ended during '$label'" >&2; c1=-1000000; }
  echo "cpu|$label|$(( (c1 - c0) / 1000 ))|$(( (f1 - f0) / 1000 ))|$(( w1 - w0 ))|$(( v1 - v0 ))|$(( (o1 - o0) / 1000 ))|$length|$l0-$l1|$goal" >> "$rows_file"
}
# Until process $1 has used less than 20 ms of CPU in a second (an editor done loading), at most $2 s.
settle() {
  local pid=$1 limit=${2:-60} a b
  for _ in $(seq 1 "$limit"); do
    a=$(cpu_ns "$pid"); sleep 1; b=$(cpu_ns "$pid")
    [ $(( (b - a) / 1000000 )) -lt 20 ] && return 0
  done
  return 0
}
# The probe's output: until a line holding $2 appears after line $3 of file $1, at most 30 s.
probe_line() {
  for _ in $(seq 1 600); do
    awk -v n="$3" -v p="$2" 'NR > n && index($0, p) { f = 1 } END { exit !f }' "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
front_window() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; sleep 1; }
# A document of about $2 bytes of words and lines.
write_document() {
  python3 - "$1" "$2" <<'PY'
import sys
words = "the quick brown fox jumps over a lazy dog while seven bright owls watch".split()
size, out, n, k = int(sys.argv[2]), [], 0, 0
while n < size:
    line = " ".join(words[(k + j) % len(words)] for j in range(10)) + "\n"
    out.append(line)
    n += len(line)
    k += 1
open(sys.argv[1], "w").write("".join(out)[:size])
PY
}
probe_bin="$build/tools/ax-probe/ax-probe"

# What is in front while nothing is selected: no window, a program not on the accessibility bus
# (xterm), an editor on it (mousepad), that editor stopped (as a program busy closing, which no
# longer answers), and a window of the monitor's own process.
front_rows() {
  echo "bench: the monitor by what is in front ($secs s each)" >&2
  gsettings set org.xfce.mousepad.preferences.file session-restore never 2>/dev/null || true
  "$build/bench/qw-bench-floor" >/dev/null 2>&1 &
  local fl=$! probe term ed own w
  pids+=($fl)
  "$probe_bin" --monitor > "$work/probe-front.jsonl" 2>/dev/null &
  probe=$!
  pids+=($probe)
  sleep 3
  monitor_window "no window in front" "$probe" "$fl" "<= 1.2"
  xterm >/dev/null 2>&1 &
  term=$!
  pids+=($term)
  if [ "$(window_after "$(now)" "$term")" != -1 ]; then
    front_window "$(xdotool search --onlyvisible --pid "$term" | head -1)"
    monitor_window "xterm in front (not on the accessibility bus)" "$probe" "$fl" "<= 1.2"
  fi
  write_document "$work/front.txt" 1000
  mousepad "$work/front.txt" >/dev/null 2>&1 &
  ed=$!
  pids+=($ed)
  if [ "$(window_after "$(now)" "$ed")" != -1 ]; then
    w=$(xdotool search --onlyvisible --pid "$ed" | head -1)
    front_window "$w"
    settle "$ed" 20
    xdotool key ctrl+Home
    sleep 2
    monitor_window "mousepad in front, nothing selected" "$probe" "$fl" "<= 1.5" "$ed"
    kill -STOP "$ed"
    sleep 2
    monitor_window "mousepad in front, stopped (a program that no longer answers)" "$probe" "$fl" "<= 1.2"
    kill -CONT "$ed"
    # Still monitoring once it answers again: a selection there is published.
    local seen
    seen=$(wc -l < "$work/probe-front.jsonl")
    sleep 1
    xdotool key ctrl+shift+Right
    if probe_line "$work/probe-front.jsonl" '"elementInfo":{' "$seen"; then
      echo "note|after mousepad answered again: a selection there published" >> "$rows_file"
    else
      echo "note|after mousepad answered again: NO selection published within 30 s" >> "$rows_file"
    fi
    kill "$ed" 2>/dev/null || true
    wait "$ed" 2>/dev/null || true
  fi
  kill "$term" "$probe" 2>/dev/null || true
  wait "$term" "$probe" 2>/dev/null || true
  "$probe_bin" --own-window --monitor > "$work/probe-own.jsonl" 2>/dev/null &
  own=$!
  pids+=($own)
  if [ "$(window_after "$(now)" "$own")" != -1 ]; then
    front_window "$(xdotool search --onlyvisible --pid "$own" | head -1)"
    monitor_window "the monitor's own window in front" "$own" "$fl" "<= 1.2"
  fi
  kill "$own" "$fl" 2>/dev/null || true
  wait "$own" "$fl" 2>/dev/null || true
}

# A word selected and held, and select -> floating button, in mousepad and KWrite over documents
# of 1 KB, 5 MB and 20 MB; the probe's private dirty memory at rest (after the 1 KB case, nothing
# in front) and after the 20 MB document was closed.
held_rows() {
  echo "bench: a selection held and select -> button by document size ($secs s each)" >&2
  gsettings set org.xfce.mousepad.preferences.file session-restore never 2>/dev/null || true
  local size bytes editor fl probe ed w seen rest
  for size in 1KB 5MB 20MB; do
    case $size in 1KB) bytes=1000 ;; 5MB) bytes=5000000 ;; 20MB) bytes=20000000 ;; esac
    write_document "$work/held-$size.txt" "$bytes"
  done
  "$build/bench/qw-bench-floor" >/dev/null 2>&1 &
  fl=$!
  pids+=($fl)
  for editor in mousepad kwrite; do
    "$probe_bin" --monitor > "$work/probe-$editor.jsonl" 2>/dev/null &
    probe=$!
    pids+=($probe)
    for size in 1KB 5MB 20MB; do
      echo "bench: $editor, $size" >&2
      cp "$work/held-$size.txt" "$work/held-$editor-$size.txt"
      "$editor" "$work/held-$editor-$size.txt" >/dev/null 2>&1 &
      ed=$!
      pids+=($ed)
      if [ "$(window_after "$(now)" "$ed")" = -1 ]; then echo "note|$editor $size: no window" >> "$rows_file"; continue; fi
      w=$(xdotool search --onlyvisible --pid "$ed" | head -1)
      front_window "$w"
      settle "$ed" 120
      xdotool key ctrl+Home
      sleep 1
      # Select -> button through the program's shell, a process of its own beside the probe.
      rm -f "$work/go-held"
      "$build/bench/qw-bench-shell" --latency-only --go-file "$work/go-held" --editor-pid "$ed" --editor-window "$w" \
        --samples "$samples" > "$work/latency-$editor-$size.json" 2> "$work/latency-$editor-$size.log" &
      local bench=$!
      pids+=($bench)
      window_after "$(now)" "$bench" >/dev/null
      echo "0 $fl" > "$work/go-held"
      { sleep 240; kill "$bench"; } >/dev/null 2>&1 &
      local watchdog=$!
      wait "$bench" || true
      kill "$watchdog" 2>/dev/null || true
      [ -s "$work/latency-$editor-$size.json" ] || echo '{"error": "no result"}' > "$work/latency-$editor-$size.json"
      echo "latency|$editor|$size|$work/latency-$editor-$size.json" >> "$rows_file"
      # The word held: published by the probe, then measured.
      front_window "$w"
      xdotool key ctrl+Home
      sleep 1
      seen=$(wc -l < "$work/probe-$editor.jsonl")
      xdotool key ctrl+shift+Right
      if probe_line "$work/probe-$editor.jsonl" '"elementInfo":{' "$seen"; then
        sleep 1
        local goal="<= 2"; [ "$size" = 20MB ] && goal="<= 3"; [ "$size" = 5MB ] && goal=""
        monitor_window "a word held in $editor, $size" "$probe" "$fl" "$goal" "$ed"
      else
        echo "note|$editor $size: the probe published no selection within 30 s" >> "$rows_file"
      fi
      xdotool key Right
      sleep 1
      kill "$ed" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$ed" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$ed" 2>/dev/null || true
      wait "$ed" 2>/dev/null || true
      sleep 5   # passes with nothing in front
      if [ "$size" = 1KB ]; then rest=$(private_dirty "$probe"); fi
      if [ "$size" = 20MB ]; then
        echo "memory|$editor|$rest|$(private_dirty "$probe")|$(cut -d' ' -f1-3 /proc/loadavg)" >> "$rows_file"
      fi
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
  done
  kill "$fl" 2>/dev/null || true
  wait "$fl" 2>/dev/null || true
}

monitor_table() {
  python3 - "$rows_file" <<'PY'
import json, sys
rows, notes, lat, mem = [], [], {}, []
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("|")
    if f[0] == "cpu":
        rows.append(f[1:])
    elif f[0] == "latency":
        try:
            lat[(f[1], f[2])] = json.load(open(f[3]))
        except (OSError, ValueError):
            lat[(f[1], f[2])] = {"error": "no result"}
    elif f[0] == "memory":
        mem.append(f[1:])
    else:
        notes.append(f[1])
print("the monitor alone (ax-probe --monitor) beside the floor, same window: CPU ms of all threads, wake-ups")
print(f"{'figure':62} {'ours':>8} {'floor':>8} {'ratio':>6} {'wakes':>6} {'floor':>6} {'editor':>8}  load     goal")
for label, ours, floor, w, v, other, length, load, goal in rows:
    ours, floor = int(ours) / 1000, int(floor) / 1000
    ratio = f"{ours / floor:.2f}" if floor > 0 and ours >= 0 else "-"
    editor = f"{int(other) / 1000:.1f}" if int(other) > 0 else "-"
    print(f"{label + f', {length} s':62} {ours:>8.1f} {floor:>8.1f} {ratio:>6} {w:>6} {v:>6} {editor:>8}  {load:8} {goal}")
for n in notes:
    print("  " + n)
if lat:
    print("select -> floating button (the program's shell), ms: median / p95 / samples shown [load]; goal: 20 MB <= 1.5x 1 KB")
    for editor in ("mousepad", "kwrite"):
        base = lat.get((editor, "1KB"), {}).get("latencyMedian")
        for size in ("1KB", "5MB", "20MB"):
            r = lat.get((editor, size))
            if r is None:
                continue
            if "latencyMedian" not in r:
                print(f"  {editor:9} {size:5} {r.get('error', '-')}")
                continue
            shown = sum(1 for v in r["latencies"] if v >= 0)
            ratio = f"{r['latencyMedian'] / base:.2f}x 1 KB" if base and base > 0 else ""
            print(f"  {editor:9} {size:5} {r['latencyMedian']:7.0f} / {r['latencyP95']:7.0f} / {shown} of {len(r['latencies'])}"
                  f" [load {r['latencyLoadAverage']}] {ratio}")
for editor, rest, after, load in mem:
    rest, after = int(rest), int(after)
    print(f"probe's private dirty, {editor}: at rest {rest / 1024:.1f} MiB, after the 20 MB document closed "
          f"{after / 1024:.1f} MiB ({(after - rest) / 1024:+.1f} MiB; goal within 2) [load {load}]")
PY
}

if [ "$only" = front ] || [ "$only" = held ] || [ "$only" = monitor-alone ] || [ -z "$only" ]; then
  : > "$rows_file"
  export QT_QPA_PLATFORM=xcb
  [ "$only" = held ] || front_rows
  [ "$only" = front ] || held_rows
  monitor_table | tee "$work/monitor-table.txt"
  [ -z "${QW_BENCH_KEEP:-}" ] || { mkdir -p "$QW_BENCH_KEEP"; cp "$rows_file" "$work"/monitor-table.txt "$work"/*.jsonl "$QW_BENCH_KEEP"/; }
  case "$only" in front|held|monitor-alone) exit 0 ;; esac
fi

# QW_BENCH_ONLY=memory: the memory at rest alone (the figures of the table below are not taken).
app=; peer=
if [ "${QW_BENCH_ONLY:-}" != memory ]; then
echo "bench: store" >&2
if [ "$only" = monitoring ]; then echo '{"sizes": []}' > "$work/store.json"
else "$build/bench/qw-bench-store" --runs "$runs" > "$work/store.json"; fi

# The history page opened over 10,000 and 100,000 stored suggestions, one process each so that
# each memory figure is that size's own; drawn off screen, so the display does not count.
for n in 10000 100000; do
  if [ "$only" = monitoring ]; then echo "{\"records\": $n, \"error\": \"not measured\"}" > "$work/history-$n.json"; continue; fi
  echo "bench: history opening, $n stored" >&2
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  QT_QPA_PLATFORM=offscreen timeout 400 "$build/bench/qw-bench-history" --records "$n" --timeout-ms 300000 \
    > "$work/history-$n.json" 2> "$work/history-$n.log" || true
  [ -s "$work/history-$n.json" ] || echo "{\"records\": $n, \"error\": \"no result\", \"loadAverage\": \"$load\"}" > "$work/history-$n.json"
done

# The session bus, for the application's own D-Bus calls (the accessibility switch); what the
# accessibility library sends, also over its direct connections to applications, the shell
# bench counts itself.
dbus-monitor --session --pcap > "$work/session.pcap" 2>/dev/null &
pids+=($!)

# The notice flood types into the editor's document; mousepad, ended, would bring that document
# back in the next one's window (its autosave), over the file the long-text cases open.
gsettings set org.xfce.mousepad.preferences.file session-restore never 2>/dev/null || true
mousepad "$work/document.txt" >/dev/null 2>&1 &
editor=$!
pids+=($editor)
[ "$(window_after "$(now)" "$editor")" != -1 ] || { echo "bench: mousepad shows no window" >&2; exit 1; }

echo "bench: start-up and idle memory" >&2
export QT_QPA_PLATFORM=xcb
# Each program's start-up on its own: ours first, then CopyQ once ours shows its window (the
# loop that asks CopyQ for its window is not part of ours).
start_load=$(cut -d' ' -f1-3 /proc/loadavg)
t0=$(now)
"$build/src/app/quillderwaven" >/dev/null 2>&1 &
app=$!
pids+=($app)
app_start=$(window_after "$t0" "$app")
sleep 1
t0=$(now)
copyq >/dev/null 2>&1 &
peer=$!
pids+=($peer)
# CopyQ opens no window of its own; its main window is asked for as soon as its server answers.
for _ in $(seq 1 300); do copyq show >/dev/null 2>&1 && break; sleep 0.05; done
peer_start=$(window_after "$t0" "$peer")
copyq hide >/dev/null 2>&1 || true
sleep 5
start_load="$start_load; $(cut -d' ' -f1-3 /proc/loadavg)"
app_rss=$(rss "$app")
peer_rss=$(rss "$peer")
kill "$app" 2>/dev/null || true

echo "bench: monitoring ($secs s nothing selected, $held s one selection held, $samples selections)" >&2
# The floor: a Qt program that only wakes at the monitor's interval, measured in the same windows.
"$build/bench/qw-bench-floor" >/dev/null 2>&1 &
floor=$!
pids+=($floor)
"$build/bench/qw-bench-shell" --go-file "$work/go" --editor-pid "$editor" --seconds "$secs" \
  --held-seconds "$held" --samples "$samples" > "$work/shell.json" 2> "$work/shell.log" &
shell=$!
pids+=($shell)
window_after "$(now)" "$shell" >/dev/null
echo "$peer $floor" > "$work/go"
wait "$shell" || { echo "bench: the shell bench failed; see its log:" >&2; tail -20 "$work/shell.log" >&2; exit 1; }
sleep 0.5

# Mousepad opens a file in a running instance: the shell bench's goes first.
kill "$editor" 2>/dev/null || true
sleep 1

# The same latency in KWrite and in a Firefox text field, each a shell bench of its own that
# only takes the latencies (after one selection not counted), the other editor ended before.
# $1: the editor's name in the results; $2: its process; $3: its window ("" if none showed).
other_latency() {
  if [ -z "$3" ]; then echo '{"error": "no window"}' > "$work/latency-$1.json"; return; fi
  sleep 4   # the editor's accessible tree built once its window is there
  # As in the run above, the editor is brought to the front once the program's own window has
  # shown (which takes the focus, and with it the session's first check, which stops monitoring).
  # In KWrite, whose selections only its caret moves announce, the typing flood too (a build
  # whose bench has no such option measures no flood there).
  local flood=()
  if [ "$1" = kwrite ] && "$build/bench/qw-bench-shell" --help 2>/dev/null | grep -q -- --flood; then flood=(--flood); fi
  "$build/bench/qw-bench-shell" --latency-only "${flood[@]}" --go-file "$work/go-$1" --editor-pid "$2" \
    --editor-window "$3" --samples "$samples" > "$work/latency-$1.json" 2> "$work/latency-$1.log" &
  local bench=$! watchdog
  pids+=($bench)
  window_after "$(now)" "$bench" >/dev/null
  echo "$peer $floor" > "$work/go-$1"
  { sleep 180; kill "$bench"; } >/dev/null 2>&1 &
  watchdog=$!
  wait "$bench" || true
  kill "$watchdog" 2>/dev/null || true
  [ -s "$work/latency-$1.json" ] || echo '{"error": "no result"}' > "$work/latency-$1.json"
  # An editor the flood typed into asks whether to save what it holds: it is not asked.
  kill "$2" 2>/dev/null || true
  for _ in $(seq 1 30); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$2" 2>/dev/null || true
  wait "$2" 2>/dev/null || true
}
if [ "$only" != monitoring ] || [ -n "${QW_BENCH_EDITORS:-}" ]; then
  echo "bench: selection latency in KWrite and Firefox" >&2
  cp "$work/document.txt" "$work/document-kwrite.txt"
  kwrite "$work/document-kwrite.txt" >/dev/null 2>&1 &
  kwrite=$!
  pids+=($kwrite)
  kwrite_window=""
  [ "$(window_after "$(now)" "$kwrite")" = -1 ] ||
    kwrite_window=$(xdotool search --onlyvisible --pid "$kwrite" 2>/dev/null | head -1)
  other_latency kwrite "$kwrite" "$kwrite_window"

  mkdir -p "$work/firefox"
  python3 - "$work/document.txt" "$work/fields.html" <<'PY'
import html, sys
text = open(sys.argv[1]).read()[:5000]
open(sys.argv[2], "w").write(
    '<!doctype html><html><head><meta charset="utf-8"><title>Fields</title></head><body style="font-size:16px">'
    f'<textarea id="field" rows="20" cols="80">{html.escape(text)}</textarea>'
    "<script>window.onload = function () { document.getElementById('field').focus(); };</script></body></html>")
PY
  # Offline, no first-run pages; Gecko builds its accessible tree when told a screen reader runs.
  cat > "$work/firefox/user.js" <<'JS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("accessibility.force_disabled", -1);
JS
  GNOME_ACCESSIBILITY=1 firefox-esr --no-remote --new-instance --profile "$work/firefox" "file://$work/fields.html" \
    >/dev/null 2>&1 &
  browser=$!
  pids+=($browser)
  browser_window=""
  for _ in $(seq 1 600); do
    browser_window=$(xdotool search --onlyvisible --name '^Fields' 2>/dev/null | head -1) && [ -n "$browser_window" ] && break
    sleep 0.1
  done
  other_latency firefox "$browser" "$browser_window"
else
  for e in kwrite firefox; do echo '{"error": "not measured"}' > "$work/latency-$e.json"; done
fi

# Long texts: one case per run, each with a time limit (a frozen case is reported as its limit).
long_cases="monitor-1mb answer-1mb-selection answer-1mb-answer agree-1mb agree-menu-1mb agree-menu-10k agree-menu-20k-answer paste-64kb paste-1mb paste-1mb-floor peer-1mb"
[ "$only" != monitoring ] || long_cases=""
for c in $long_cases; do
  echo "bench: long text, $c" >&2
  limit=300; [ "$c" = paste-1mb ] && limit=120
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  rc=0
  timeout "$limit" "$build/bench/qw-bench-longtext" --case "$c" > "$work/long-$c.json" 2> "$work/long-$c.log" || rc=$?
  if [ "$rc" = 124 ]; then
    echo "{\"case\": \"$c\", \"timedOut\": $limit, \"loadAverage\": \"$load\"}" > "$work/long-$c.json"
  elif [ ! -s "$work/long-$c.json" ]; then
    echo "{\"case\": \"$c\", \"error\": \"exit $rc\", \"loadAverage\": \"$load\"}" > "$work/long-$c.json"
  fi
done

if [ -n "${QW_BENCH_KEEP:-}" ]; then mkdir -p "$QW_BENCH_KEEP"; cp "$work"/*.json "$work"/*.log "$QW_BENCH_KEEP"/; fi

python3 - "$work" "$secs" "$app_start" "$peer_start" "$app_rss" "$peer_rss" "$root/bench/dbus_count.py" "$start_load" <<'PY'
import json, subprocess, sys
work, secs, app_start, peer_start, app_rss, peer_rss, counter, start_load = sys.argv[1:9]
store = json.load(open(f"{work}/store.json"))
shell = json.load(open(f"{work}/shell.json"))

def traffic(window):
    out = subprocess.run([sys.executable, counter, f"{work}/session.pcap", shell["busName"],
                          str(window["start"]), str(window["end"])], capture_output=True, text=True, check=True)
    session = json.loads(out.stdout)
    return {"calls": window["atspiCalls"] + session["calls"],
            "bytes": window["atspiBytes"] + session["bytesSent"] + session["bytesReceived"]}

rows = []
# compare=False: the figures are ratios themselves (to the floor); no ratio of ratios.
def row(figure, ours, peer=None, goal="", compare=True):
    ratio = "-"
    if compare and isinstance(peer, (int, float)) and isinstance(ours, (int, float)) and peer >= 0 and ours >= 0:
        ratio = f"{ours / peer:.1f}" if peer > 0 else ("1.0" if ours == 0 else "inf")
    rows.append((figure, ours, "-" if peer is None else peer, ratio, goal))

idle, held = shell["idle"], shell["held"]
ti, th = traffic(idle), traffic(held)
per = lambda v, w: round(v / max(w["passes"], 1), 1)
at = lambda w: f" [load {w['loadAverage']}]" if "loadAverage" in w else ""
row(f"CPU ticks, monitoring, editor focused, nothing selected, {secs} s{at(idle)}", idle["ticks"], idle["peerTicks"],
    f"<= {max(1, round(6 * int(secs) / 60))}")
row("  same, as % of one core", round(idle["ticks"] / (int(secs) * 100) * 100, 3),
    round(idle["peerTicks"] / (int(secs) * 100) * 100, 3), "<= 0.1")
if "cpuMs" in idle:   # absent from the results of builds before CPU time was read exactly
    row("  same, CPU time of all threads (scheduler), ms", round(idle["cpuMs"], 1), round(idle["peerCpuMs"], 1))
    row("  the floor: a Qt program only waking every 0.5 s, ticks / ms",
        f"{idle['floorTicks']} / {idle['floorCpuMs']:.1f}", None)
    if idle.get("floorCpuMs", -1) > 0:
        row("  same, CPU time as a ratio to the floor in the same window", round(idle["cpuMs"] / idle["floorCpuMs"], 2),
            round(idle["peerCpuMs"] / idle["floorCpuMs"], 2), "<= 1.5", compare=False)
row(f"CPU ticks, one selection held, {held['end'] - held['start']:.0f} s{at(held)}", held["ticks"], held["peerTicks"])
row("monitoring passes in the idle window", idle["passes"], None, f"{int(secs) * 2} (0.5 s)")
row("main-loop wake-ups per 10 s, nothing selected", round(idle["wakeups"] / (idle["end"] - idle["start"]) * 10, 1), None,
    "20 (one per pass)")
if "switches" in idle:   # absent from the results of builds before wake-ups were counted beside the floor
    per10 = lambda n: round(n / (idle["end"] - idle["start"]) * 10, 1)
    ratio = lambda a, f: round(a / f, 2) if a >= 0 and f > 0 else "-"
    row("wake-ups per 10 s (voluntary context switches), all threads, nothing selected; floor",
        f"{per10(idle['switches'])}; {per10(idle['floorSwitches'])}", per10(idle["peerSwitches"]))
    row("  same, as a ratio to the floor in the same window", ratio(idle["switches"], idle["floorSwitches"]),
        ratio(idle["peerSwitches"], idle["floorSwitches"]), "<= 1.1", compare=False)
    row("  same, main thread alone; floor", f"{per10(idle['mainSwitches'])}; {per10(idle['floorMainSwitches'])}",
        per10(idle["peerMainSwitches"]))
    row("  same, main thread, as a ratio to the floor's", ratio(idle["mainSwitches"], idle["floorMainSwitches"]),
        ratio(idle["peerMainSwitches"], idle["floorMainSwitches"]), "<= 1.1", compare=False)
row("  same, selection held", round(held["wakeups"] / (held["end"] - held["start"]) * 10, 1), None)
row("accessibility calls per pass, nothing changed", per(ti["calls"], idle), None, "<= 6")
row("  same, selection held", per(th["calls"], held), None, "<= 1")
row("D-Bus bytes per pass, 50,000 chars, nothing selected", per(ti["bytes"], idle), None,
    "independent of size")
row("  same, selection held", per(th["bytes"], held), None, "independent of size")
if "flood" in shell:   # absent from the results of builds before the flood was measured
    flood = shell["flood"]
    length = max(flood["end"] - flood["start"], 1e-3)
    row("passes per 10 s under a notice flood (text typed into the editor)", round(flood["passes"] / length * 10, 1),
        None, "<= 100 (one per 0.1 s)")
    row(f"  same: CPU ticks over the {length:.0f} s{at(flood)}", flood["ticks"], flood["peerTicks"])
    if "cpuMs" in flood:
        rate = f", {shell['floodTypedPerSecond']:.0f} characters a second" if "floodTypedPerSecond" in shell else ""
        row(f"typing flood: CPU time while text is typed into mousepad{rate}, {length:.0f} s, ms{at(flood)}",
            round(flood["cpuMs"], 1), round(flood["peerCpuMs"], 1), "<= 100")
        row("  same, the floor in the same window, ms", round(flood["floorCpuMs"], 1), None)
row(f"selection -> action window on screen, from the key press, p95 ms{at(held)}", round(shell["latencyP95"]), None,
    "<= 150")
row("  same, median ms", round(shell["latencyMedian"]), None, "<= 60")
for name, label in (("kwrite", "KWrite"), ("firefox", "a Firefox text field")):
    try:
        lat = json.load(open(f"{work}/latency-{name}.json"))
    except (OSError, ValueError):
        lat = {"error": "no result"}
    if "latencyP95" in lat:
        timed = sum(1 for v in lat["latencies"] if v >= 0)
        row(f"  same in {label}, p95 ms [load {lat['latencyLoadAverage']}]", round(lat["latencyP95"]), None, "<= 150")
        row(f"  same in {label}, median ms; samples shown", f"{round(lat['latencyMedian'])}; {timed} of {len(lat['latencies'])}",
            None, "<= 60")
    else:
        row(f"  same in {label}", lat.get("error", "-"), None, "<= 150")
    if "flood" in lat:
        kf = lat["flood"]
        row(f"typing flood in {label}: CPU time, {lat['floodTypedPerSecond']:.0f} characters a second, "
            f"{kf['end'] - kf['start']:.0f} s, ms{at(kf)}", round(kf["cpuMs"], 1), round(kf["peerCpuMs"], 1), "<= 100")
        row("  same, the floor in the same window, ms", round(kf["floorCpuMs"], 1), None)
# Each store figure with the load average taken when it was measured.
for size in store["sizes"]:
    n, load = f"{size['records']:,}", size["loadAverage"]
    row(f"history page read (20 newest), {n} stored, median ms [load {load}]", round(size["pageRead"]["median"], 2), None,
        "<= 5" if size["records"] >= 100000 else "")
    row("  same, p95 ms", round(size["pageRead"]["p95"], 2), None)
    row(f"  last page by offset, {n} stored, median ms", round(size["lastPageRead"]["median"], 2), None)
    row(f"  last page after its row, {n} stored, median ms", round(size["lastPageAfterRow"]["median"], 2), None)
    row(f"  number of rows, {n} stored, median ms", round(size["rowCount"]["median"], 2), None)
    row(f"  place of the middle row, {n} stored, median ms", round(size["position"]["median"], 2), None)
    row(f"one upsert, {n} stored, median ms", round(size["upsert"]["median"], 2), None, "<= 5")
    row("  same, p95 ms", round(size["upsert"]["p95"], 2), None)
    row(f"one save of a new uuid, {n} stored, median ms", round(size["insert"]["median"], 2), None)
    row(f"one history page stored (20), {n} stored, median ms", round(size["pageStored"]["median"], 2), None, "<= 20")
    if "open" in size:
        row(f"store opened at start, {n} stored ({size['fileKiB']:,} KiB), median ms", round(size["open"]["median"], 2),
            None)
        row(f"  of it SQLite's whole-file check alone, median ms", round(size["quickCheck"]["median"], 2), None)
for n in (10000, 100000):
    h = json.load(open(f"{work}/history-{n}.json"))
    shown = round(h["firstCardsPaintedMs"]) if "firstCardsPaintedMs" in h else (
        f"> {round(h['timedOutMs'])}" if "timedOutMs" in h else h.get("error", "-"))
    row(f"history opening, {n:,} stored: first 20 cards painted, ms [load {h.get('loadAverage', '?')}]", shown, None,
        "<= 300" if n >= 100000 else "")
    row(f"  same: memory growth (RSS), MiB", round(h["rssGrowthMiB"], 1) if "rssGrowthMiB" in h else "-", None,
        "<= +30" if n >= 100000 else "")
    if "scroll" in h:   # absent from the results of builds before the scroll was measured
        sc = h["scroll"]
        row(f"history scroll, {n:,} stored, to card {sc['cardsReached']:,}: one page fetched and laid out, "
            f"median ms [load {sc['loadAverage']}]", round(sc["pageMedianMs"], 1), None, "<= 16" if n >= 100000 else "")
        row("  same, p95 / longest ms", f"{sc['pageP95Ms']:.1f} / {sc['pageMaxMs']:.1f}", None)
        if "pageCpuMedianMs" in sc:
            row("  same, main thread's processor time, median ms", round(sc["pageCpuMedianMs"], 1), None)
        late = [page[1] for page in sc["pages"] if page[0] > 500]
        if late:
            late.sort()
            row("  same, pages after the 500th card: median / longest ms",
                f"{late[len(late) // 2]:.1f} / {late[-1]:.1f}", None)
        late_cpu = sorted(page[2] for page in sc["pages"] if page[0] > 500 and len(page) > 2)
        if late_cpu:
            row("  same, pages after the 500th card: main thread's processor time, median ms",
                f"{late_cpu[len(late_cpu) // 2]:.1f}", None)
    if "wheel" in h and h["wheel"]["steps"]:
        wh = h["wheel"]
        row(f"history, {n:,} stored: one step of the wheel ({wh['stepPx']} px) painted, median ms "
            f"[load {wh['loadAverage']}]", round(wh["stepMedianMs"], 2), None)
        row("  same, main thread's processor time, median ms", round(wh["stepCpuMedianMs"], 2), None)
row(f"start-up to main window on screen, each on its own, ms [load {start_load}]", int(app_start), int(peer_start))
row(f"idle memory (RSS), MiB [load {start_load}]", round(int(app_rss) / 1024, 1), round(int(peer_rss) / 1024, 1))
row(f"memory while monitoring (RSS), MiB{at(held)}", round(shell["rssKiB"] / 1024, 1), round(int(peer_rss) / 1024, 1))

def long_case(name):
    try:
        return json.load(open(f"{work}/long-{name}.json"))
    except (OSError, ValueError):
        return {"error": "no result"}

def freeze(result, key=None):
    part = result.get(key, {}) if key else result
    if "timedOut" in result:
        return f"> {result['timedOut'] * 1000}"
    if "longestFreezeMs" not in part:
        return result.get("error", "not offered")
    return round(part["longestFreezeMs"])

def total(result, key=None):
    part = result.get(key, {}) if key else result
    return round(part["totalMs"]) if "totalMs" in part else "-"

mon = long_case("monitor-1mb")
row(f"1 MB selected in mousepad, monitor publishes it: longest freeze, ms (load {mon.get('loadAverage', '?')})",
    freeze(mon), None, "<= 100")
row("  same: published; characters published", f"{mon.get('published', '-')}; {mon.get('publishedLength', '-')}", None,
    f"over-long {mon.get('overLong', '-')}")
sel, ans = long_case("answer-1mb-selection"), long_case("answer-1mb-answer")
row(f"1 MB selection, answer shown: longest freeze, ms (load {sel.get('loadAverage', '?')})",
    freeze(sel, "answerShown"), None, "<= 100")
row(f"  same: sent to the backend, characters; face", sel.get("sentLength", "-"), None, sel.get("face", "-"))
row(f"1 MB answer to a short selection: longest freeze, ms (load {ans.get('loadAverage', '?')})",
    freeze(ans, "answerShown"), None, "<= 100")
agree = long_case("agree-1mb")
row(f"Agree & Update, 1 MB over 1 MB in mousepad: longest freeze, ms (load {agree.get('loadAverage', '?')})",
    freeze(agree), None, "<= 100")
row("  same: whole write, ms; written", total(agree), None, str(agree.get("written", "-")))
for name, label in (("agree-menu-1mb", "1 MB"), ("agree-menu-10k", "10,000 chars"),
                    ("agree-menu-20k-answer", "10,000 chars, answer 20,000")):
    m = long_case(name)
    row(f"menu, {label} selected in mousepad: answer shown, longest freeze, ms (load {m.get('loadAverage', '?')})",
        freeze(m, "answerShown"), None, "<= 100")
    row(f"  same: Agree & Update, longest freeze, ms", freeze(m, "agree"), None,
        f"written {m.get('fieldHoldsAnswer', '-')}")
for name, label in (("paste-64kb", "64 KB"), ("paste-1mb", "1 MB")):
    p = long_case(name)
    row(f"{label} one-line paste into the template editor: longest freeze, ms (load {p.get('loadAverage', '?')})",
        freeze(p), None, "<= 100")
    row("  same: characters the editor took", p.get("templateLength", "-"), None)
    row("  same: one character typed after it, longest freeze, ms", freeze(p, "typing"), None, "<= 100")
floor_paste = long_case("paste-1mb-floor")
row(f"  floor: a bare QPlainTextEdit taking the same 1 MB in 4,000-character blocks at once, longest freeze, ms "
    f"(load {floor_paste.get('loadAverage', '?')})", freeze(floor_paste), None)
peer_case = long_case("peer-1mb")
row(f"1 MB text copied: peer's longest command round trip, ms (load {peer_case.get('loadAverage', '?')})", "-",
    round(peer_case["longestRoundTripMs"]) if "longestRoundTripMs" in peer_case else "-", f"at rest {round(peer_case.get('roundTripBeforeMs', -1))}")

w = max(len(r[0]) for r in rows)
print(f"{'figure':<{w}}  {'QuillderWaven':>13}  {'CopyQ':>8}  {'ratio':>6}  goal")
for f, o, p, r, g in rows:
    print(f"{f:<{w}}  {str(o):>13}  {str(p):>8}  {r:>6}  {g}")
print("load average (1, 5, 15 min) at the end:", " ".join(open("/proc/loadavg").read().split()[:3]))
PY
fi   # all but the memory at rest

# --- memory at rest, signed in and monitoring ------------------------------------------------
# The program as a person leaves it: signed in at the development backend through the login
# page, monitoring started from the dashboard, the editor in front; first with the main window
# open behind the editor, then with it closed (which minimises it). RSS, PSS and USS beside
# CopyQ at the same moments, in a session of its own with an empty history (the long texts above
# went into the other one): first a CopyQ whose window was shown once, then a fresh one whose
# window was never shown.
echo "bench: memory at rest, signed in and monitoring" >&2
wait "$app" 2>/dev/null || true
kill "$peer" 2>/dev/null || true
wait "$peer" 2>/dev/null || true
mousepad "$work/document.txt" >/dev/null 2>&1 &
editor=$!
pids+=($editor)
[ "$(window_after "$(now)" "$editor")" != -1 ] || { echo "bench: mousepad shows no window" >&2; exit 1; }
copyq -s rest >/dev/null 2>&1 &
peer=$!
pids+=($peer)
for _ in $(seq 1 300); do copyq -s rest show >/dev/null 2>&1 && break; sleep 0.05; done
copyq -s rest hide >/dev/null 2>&1 || true
settle=$(( secs / 2 > 10 ? secs / 2 : 10 ))
port=$(sed -n 's/^QW_DEV_PORT:STRING=//p' "$build/CMakeCache.txt")
"$build/tools/devserver/quillderwaven-devserver" --port "${port:-47615}" >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/${port:-47615}") 2>/dev/null && break; sleep 0.05; done
# The user's browser: the provider's page approves at once; its redirect reaches the program.
mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<'SH'
#!/usr/bin/env bash
location=$(curl -s -o /dev/null -w '%{redirect_url}' "$1") && [ -n "$location" ] && curl -s -o /dev/null "$location"
SH
chmod +x "$work/bin/xdg-open"
PATH="$work/bin:$PATH" "$build/src/app/quillderwaven" >"$work/signed-in.log" 2>&1 &
signed=$!
pids+=($signed)
press() {   # a person's click on the control of the program named $1
  local x y
  read -r x y < <("$build/bench/qw-bench-find" "$signed" "$1" "${2:-15000}") || return 1
  xdotool mousemove "$x" "$y" click 1
}
for _ in $(seq 1 60); do
  "$build/bench/qw-bench-find" "$signed" Start 200 >/dev/null && break
  "$build/bench/qw-bench-find" "$signed" Accept 200 >/dev/null && press Accept
  "$build/bench/qw-bench-find" "$signed" "Log me in" 200 >/dev/null && { press "Log me in"; sleep 1; }
done
keep_logs() { [ -z "${QW_BENCH_KEEP:-}" ] || { mkdir -p "$QW_BENCH_KEEP"; cp "$work"/*.log "$QW_BENCH_KEEP"/; }; }
press Start || { echo "bench: the dashboard did not show; see signed-in.log" >&2; keep_logs; exit 1; }
sleep 0.5
main_window=$(xdotool getactivewindow)   # the dashboard's, just clicked
front() { xdotool windowactivate --sync "$(xdotool search --onlyvisible --pid "$editor" | head -1)"; xdotool key ctrl+Home; }
front
sleep "$settle"
memory() {
  python3 "$root/bench/memory.py" --sample "$@" >> "$work/memory.jsonl"
  # QW_BENCH_DETAIL=1: where the program's memory is at that moment, and its threads.
  if [ -n "${QW_BENCH_DETAIL:-}" ]; then
    echo "== $1: mappings of the program; threads:" $(cat /proc/"$2"/task/*/comm | sort | uniq -c)
    python3 "$root/bench/memory.py" --detail "$2" 30
  fi
}
memory "signed in, monitoring, main window open" "$signed" "$peer" "$(pgrep -P "$peer" | head -1)" "window shown once"
# CopyQ never shown, and the main window closed as a person closes it.
copyq -s rest exit >/dev/null 2>&1 || true
wait "$peer" 2>/dev/null || true
copyq -s rest >/dev/null 2>&1 &
peer=$!
pids+=($peer)
xdotool windowactivate --sync "$main_window"
xdotool key alt+F4
front
# The program itself at rest, beside CopyQ: once the rest's trim is done, CPU over the idle window.
sleep 5
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo -1; }
"$build/bench/qw-bench-floor" >/dev/null 2>&1 &
rest_floor=$!
pids+=($rest_floor)
sleep 2
rest0="$(ticks "$signed") $(ticks "$peer") $(cpu_ns "$signed") $(cpu_ns "$peer") $(ticks "$rest_floor") $(cpu_ns "$rest_floor")"
sleep "$(( secs > settle ? secs : settle ))"
rest1="$(ticks "$signed") $(ticks "$peer") $(cpu_ns "$signed") $(cpu_ns "$peer") $(ticks "$rest_floor") $(cpu_ns "$rest_floor")"
# Gone before the sample: while it ends, the libraries it shares are not yet the program's alone.
kill "$rest_floor" 2>/dev/null || true
wait "$rest_floor" 2>/dev/null || true
rest_load=$(cut -d' ' -f1-3 /proc/loadavg)
memory "signed in, monitoring, main window closed" "$signed" "$peer" "$(pgrep -P "$peer" | head -1)" "window never shown"
echo
python3 "$root/bench/memory.py" --table "$work/memory.jsonl"
read -r a0 p0 ac0 pc0 f0 fc0 <<< "$rest0"; read -r a1 p1 ac1 pc1 f1 fc1 <<< "$rest1"
echo "the program at rest (signed in, monitoring, window closed, editor in front), $(( secs > settle ? secs : settle )) s:" \
  "CPU ticks $(( a1 - a0 )) (CopyQ $(( p1 - p0 )), floor $(( f1 - f0 ))), CPU time $(( (ac1 - ac0) / 1000000 )) ms" \
  "(CopyQ $(( (pc1 - pc0) / 1000000 )) ms, floor $(( (fc1 - fc0) / 1000000 )) ms);" \
  "as a ratio to the floor: ours $(python3 -c "import sys; a, f = int(sys.argv[1]), int(sys.argv[2]); print(f'{a / f:.2f}' if f > 0 else '-')" "$(( ac1 - ac0 ))" "$(( fc1 - fc0 ))")" \
  "(goal <= 1.5), CopyQ $(python3 -c "import sys; a, f = int(sys.argv[1]), int(sys.argv[2]); print(f'{a / f:.2f}' if f > 0 else '-')" "$(( pc1 - pc0 ))" "$(( fc1 - fc0 ))");" \
  "load $rest_load"
if [ -s "$work/store.json" ]; then python3 - "$work/store.json" <<'PY'
import json, sys
for s in json.load(open(sys.argv[1]))["sizes"]:
    print(f"store of {s['records']:,} suggestions, all read once and let go (the history page left): "
          f"{s['keptAfterFullReadKiB'] / 1024:.1f} MiB stay resident; after the trim that follows a page left: "
          f"{s['keptAfterTrimKiB'] / 1024:.1f} MiB (load {s['loadAverage']})")
PY
fi
keep_logs
[ -z "${QW_BENCH_KEEP:-}" ] || cp "$work/memory.jsonl" "$QW_BENCH_KEEP"/
