#!/usr/bin/env bash
# The desktop tests split into one CTest test per application (qw_split_desktop_test) run every
# row of their executable's table exactly once: for each executable, the "function:tag"
# arguments of its CTest tests against what its -datatags lists.
#   scripts/check-desktop-split.sh BUILD_DIR
set -euo pipefail
build=$1
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import collections, json, os, subprocess, sys
tests = json.load(sys.stdin)["tests"]
failed = False
def fail(message):
    global failed
    failed = True
    print("FAIL: " + message, file=sys.stderr)
for t in tests:
    if t["name"].endswith("_NOT_BUILT"):
        fail(t["name"] + ": the split of an executable that was not built")
parts = collections.defaultdict(list)  # executable -> [(test, arguments)]
for t in tests:
    if "." not in t["name"]:
        continue
    command = t.get("command", [])
    script = next((i for i, c in enumerate(command) if c.endswith("/test-desktop.sh")), None)
    if script is None or script + 1 >= len(command):
        fail(t["name"] + ": not run in a test desktop")
        continue
    parts[command[script + 1]].append((t["name"], command[script + 2:]))
if not parts:
    fail("no split desktop test registered")
names = {t["name"] for t in tests}
environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0")
for executable, split in sorted(parts.items()):
    whole = os.path.basename(executable)
    if whole in names:
        fail(whole + " runs whole beside its split")
    listing = subprocess.run([executable, "-datatags"], capture_output=True, text=True, env=environment, check=True)
    table = collections.Counter()
    for line in listing.stdout.splitlines():
        words = line.split(" ", 2)
        if len(words) >= 2:
            table[words[1] + (":" + words[2] if len(words) == 3 else "")] += 1
    ran = collections.Counter(a for _, arguments in split for a in arguments)
    for row in sorted(table - ran):
        fail(f"{whole}: row {row!r} is in no CTest test")
    for row in sorted(set(ran) - set(table)):
        fail(f"{whole}: {row!r} is not a row of its table")
    for row, count in sorted(ran.items()):
        if count > 1:
            fail(f"{whole}: row {row!r} runs {count} times")
    print(f"{whole}: {sum(table.values())} rows in {len(split)} tests")
sys.exit(1 if failed else 0)
'
