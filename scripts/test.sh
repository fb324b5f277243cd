#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the Linux suite natively, the
# Windows suite under wine, both with a virtual display for the windows they show, then the Linux
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer (the first report fails
# its test), then the fuzz targets. A failing test is not run again: a flaky test is a fault (the
# one exception, wine's loader dying of SIGSEGV, is run once more and named: cmake/wine-run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The tree builds without a single warning on either target and in the fuzz build; here any new
# warning fails the run.
export QM_WARNINGS_AS_ERRORS=ON
bash scripts/build.sh all
bash scripts/build.sh linux-sanitize

jobs="$(nproc)"
# Xvfb picks a free display and writes its number once it accepts connections, so no test meets
# a display that is still starting or one that belongs to another run.
mkdir -p build
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "Xvfb did not start"; exit 1; }
display=":$(cat "$display_file")"
rm -f "$display_file"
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
# suite NAME PRESET: runs one ctest preset into build/NAME-ctest.log and names its failed tests.
suite() {
  echo "== $1"
  ctest --preset "$2" -j "$jobs" > "build/$1-ctest.log" 2>&1 || status=1
  grep -E 'tests passed|tests failed|Total Test time' "build/$1-ctest.log" || true
  if grep -q 'The following tests FAILED' "build/$1-ctest.log"; then
    sed -n '/The following tests FAILED/,$p' "build/$1-ctest.log" | grep -E '^\s+[0-9]+ - ' || true
    echo "(full output in build/$1-ctest.log)"
  fi
}
suite linux linux
# A test program whose wine died of SIGSEGV at its end is run once more by cmake/wine-run.sh; the
# run names each one here, so that such an ending never passes unseen.
export QM_WINE_CRASH_LOG="$PWD/build/wine-crashes.log"
rm -f "$QM_WINE_CRASH_LOG"
suite windows windows
if [ -s "$QM_WINE_CRASH_LOG" ]; then
  echo "wine died of SIGSEGV in these runs, each run once more:"
  cat "$QM_WINE_CRASH_LOG"
fi
suite sanitize linux-sanitize

if [ -x scripts/fuzz.sh ]; then
  echo "== Fuzzing (output in build/fuzz/fuzz.log)"
  mkdir -p build/fuzz
  if bash scripts/fuzz.sh > build/fuzz/fuzz.log 2>&1; then
    grep -E '^(==|Done|stat::number_of_executed_units)' build/fuzz/fuzz.log || true
  else
    tail -n 40 build/fuzz/fuzz.log
    echo "fuzzing found a failing input"
    status=1
  fi
fi

# One closing line for every suite: "N passed, N failed".
passed=0
failed=0
for name in linux windows sanitize; do
  read -r f _ _ _ _ t <<< "$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "build/$name-ctest.log" | tail -n 1)"
  [ "${t:-0}" -gt 0 ] || status=1
  failed=$(( failed + ${f:-0} ))
  passed=$(( passed + ${t:-0} - ${f:-0} ))
done
echo "tests: $passed passed, $failed failed"
exit "$status"
