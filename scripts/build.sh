#!/usr/bin/env bash
# Configures and builds one target or both: scripts/build.sh [linux|windows|linux-sanitize|all]
# ("all" is linux and windows; linux-sanitize is the Linux build with AddressSanitizer and
# UndefinedBehaviorSanitizer that scripts/test.sh runs after them).
#   QM_WARNINGS_AS_ERRORS  ON makes every compiler or linker warning fail the build (default OFF;
#                          scripts/test.sh, which CI runs, sets it)
set -euo pipefail
cd "$(dirname "$0")/.."
targets="${1:-all}"
[ "$targets" = all ] && targets="linux windows"
for preset in $targets; do
  # Given on every configure, so that a build folder never keeps a setting of an earlier run.
  cmake --preset "$preset" -DQM_WARNINGS_AS_ERRORS="${QM_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
  cmake --build --preset "$preset"
done
