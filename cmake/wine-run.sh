#!/bin/sh
# Runs a Windows program under wine, keeping one wineserver alive across test processes so that
# each start costs a fraction of a second. Stop it with "wineserver -k" after the run.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineserver -p >/dev/null 2>&1 </dev/null || true
# The first GUI program makes wine start its desktop process, which would inherit that program's
# output and keep whoever reads it waiting for ever. Start the desktop here, detached from our
# output, when it is not running yet.
# Only a desktop of this wine prefix counts: runs with other prefixes may share the machine.
prefix="${WINEPREFIX:-$HOME/.wine}"
desktop_running() {
  for pid in $(pgrep -f 'explorer.exe /desktop' 2>/dev/null); do
    theirs=$(tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')
    [ "${theirs:-$HOME/.wine}" = "$prefix" ] && return 0
  done
  return 1
}
if ! desktop_running; then
  wineboot </dev/null >/dev/null 2>&1 || true
fi
# wine's own loader now and then dies of SIGSEGV as a test program exits, after the program has
# written its whole result (a few times in a thousand runs on a loaded machine, never on Linux or
# under the sanitizers). A Windows program cannot end that way: its own faults become exceptions
# and an exit status. Only that ending is run once more; it is said on stderr and, when
# QM_WINE_CRASH_LOG names a file, added to it, so that the run names every program it happened to.
wine "$@"
status=$?
if [ "$status" -eq 139 ]; then
  note="wine-run.sh: wine died of SIGSEGV running $*; run once more"
  echo "$note" >&2
  if [ -n "${QM_WINE_CRASH_LOG:-}" ]; then echo "$note" >> "$QM_WINE_CRASH_LOG"; fi
  wine "$@"
  status=$?
fi
exit "$status"
