#!/usr/bin/env bash
# Configures and builds one target or both: scripts/build.sh [linux|windows|linux-sanitize|all]
# ("all" is linux and windows; linux-sanitize is the Linux build with AddressSanitizer and
# UndefinedBehaviorSanitizer that scripts/test.sh runs after them).
set -euo pipefail
cd "$(dirname "$0")/.."
targets="${1:-all}"
[ "$targets" = all ] && targets="linux windows"
for preset in $targets; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
