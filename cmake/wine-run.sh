#!/bin/sh
# Runs a Windows program under wine, keeping one wineserver alive across test processes so that
# each start costs a fraction of a second. Stop it with "wineserver -k" after the run.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineserver -p >/dev/null 2>&1 </dev/null || true
# The first GUI program makes wine start its desktop process, which would inherit that program's
# output and keep whoever reads it waiting for ever. Start the desktop here, detached from our
# output, when it is not running yet.
if ! pgrep -f 'explorer.exe /desktop' >/dev/null 2>&1; then
  wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
