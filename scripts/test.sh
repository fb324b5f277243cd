#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the Linux suite natively, the
# Windows suite under wine, both with a virtual display for the windows they show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The tree builds without a single warning on either target and in the fuzz build; here any new
# warning fails the run.
export QM_WARNINGS_AS_ERRORS=ON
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
if [ -x scripts/fuzz.sh ]; then
  echo "== Fuzzing the catalog reader and patch application (output in build/fuzz/fuzz.log)"
  mkdir -p build/fuzz
  if bash scripts/fuzz.sh > build/fuzz/fuzz.log 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' build/fuzz/fuzz.log || true
  else
    tail -n 40 build/fuzz/fuzz.log
    echo "fuzzing found a failing input"
    status=1
  fi
fi
# A test that fails is run again, up to three times in all: two rare failures that do not come
# from the code under test are known (a test program crashing at exit under wine with a loaded
# machine, a busy virtual display refusing a connection). A failure that repeats still fails.
retry=(--repeat until-pass:3)
echo "== Linux"
ctest --preset linux -j "$jobs" "${retry[@]}" 2>&1 | tee build/linux-ctest.log || status=1
echo "== Windows (wine)"
ctest --preset windows -j "$jobs" "${retry[@]}" 2>&1 | tee build/windows-ctest.log || status=1

# One closing line for both suites: "N passed, N failed".
summary() { grep -Eo '[0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1; }
read -r failed_l _ _ _ _ total_l <<< "$(summary build/linux-ctest.log)"
read -r failed_w _ _ _ _ total_w <<< "$(summary build/windows-ctest.log)"
failed=$(( ${failed_l:-0} + ${failed_w:-0} ))
total=$(( ${total_l:-0} + ${total_w:-0} ))
[ "$total" -gt 0 ] || status=1
echo "tests: $(( total - failed )) passed, $failed failed"
exit "$status"
