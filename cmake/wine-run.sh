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
exec wine "$@"
