#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the Linux suite natively, the
# Windows suite under wine, both with a virtual display for the windows they show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh all

jobs="$(nproc)"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display" NO_AT_BRIDGE=1 WINEDEBUG=-all
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The first start of wine builds its prefix; do it once, before the tests count time.
wineboot -i >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 || true

status=0
echo "== Linux"
ctest --preset linux -j "$jobs" || status=1
echo "== Windows (wine)"
ctest --preset windows -j "$jobs" || status=1
if [ -x scripts/fuzz.sh ]; then
  echo "== Fuzzing"
  bash scripts/fuzz.sh || status=1
fi
exit "$status"
