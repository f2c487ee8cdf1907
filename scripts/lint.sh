#!/usr/bin/env bash
# The lint stage: clang-tidy (Debian 12's, 14) with the checks of .clang-tidy over every file of
# src/, tools/ and tests/ in a build's compile database, in parallel. Any finding fails it.
#   scripts/lint.sh [BUILD_DIR]    default: build (configured and built: moc's and the generated
#                                  headers must exist)
# LINT_JOBS (default: all cores) bounds the clang-tidy processes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
command -v run-clang-tidy >/dev/null || scripts/install-deps.sh
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: no $build/compile_commands.json; configure and build first" >&2
  exit 2
fi
jobs=${LINT_JOBS:-$(nproc)}
start=$(date +%s)
log=$(mktemp)
db=$(mktemp -d)
trap 'rm -rf "$log" "$db"' EXIT
# The build's database without the precompiled header (cmake/Precompiled.cmake): clang cannot
# read GCC's .gch, and each file checked with its own includes only, as before, also shows a
# file that uses a header it does not include.
python3 -c 'import json, re, sys
entries = json.load(open(sys.argv[1]))
pch = re.compile(r" -Winvalid-pch -include \S*cmake_pch\.hxx(?=\s|$)")
for e in entries:
    e["command"] = pch.sub("", e["command"])
json.dump(entries, open(sys.argv[2], "w"), indent=1)' "$build/compile_commands.json" "$db/compile_commands.json"
# The program's, the tools' and the tests' files, the tests with the same checks: a fault in a
# test (a value used after it moved, a wrong copy) hides a fault of the program. They cost
# about as much again as the rest (on 2 cores, the stage beside the tests took 16 minutes
# without them; HACKING.md says what they add). Findings in our headers count, not in moc's
# output beside them in the build folder; bench/ is left out.
here=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
if ! run-clang-tidy -quiet -p "$db" -j "$jobs" -header-filter="^$here/(src|tools|tests)/" \
  "^$here/(src|tools|tests)/" >"$log" 2>&1; then
  # One line per finding, without the colours run-clang-tidy asks for.
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E "(warning|error):" | sort -u >&2 || cat "$log" >&2
  echo "lint: clang-tidy found the problems above (.clang-tidy says which checks run)" >&2
  exit 1
fi
files=$(python3 -c 'import json, sys
print(sum(e["file"].startswith(tuple(sys.argv[2] + d for d in ("/src/", "/tools/", "/tests/")))
          for e in json.load(open(sys.argv[1]))))' \
  "$build/compile_commands.json" "$root")
echo "lint: $files files clean in $(( $(date +%s) - start )) s ($jobs jobs)"
