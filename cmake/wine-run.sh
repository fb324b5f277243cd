#!/bin/sh
# Runs a Windows program under wine, keeping one wineserver alive across test processes so that
# each start costs a fraction of a second. Stop it with "wineserver -k" after the run.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineserver -p >/dev/null 2>&1 </dev/null || true
exec wine "$@"
