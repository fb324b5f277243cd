#!/usr/bin/env bash
# Times applying a patch to a catalog of about 1 GiB (1100 entries, 10 % changed) against copying
# the new catalog with cp, in the same run on the same data, and reports the program's peak
# memory. Applying ends with the rebuilt catalog forced to storage; so that the comparison is
# fair on that point too, cp followed by a sync of the copy is timed as well. Linux.
#   bash bench/apply/run.sh [ENTRIES [ENTRY_KIB]]     (BUILD_DIR=... to use another build folder)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset linux >/dev/null
  BUILD_DIR="$PWD/build/linux"
fi
cmake --build "$BUILD_DIR" --target quillmend bench_apply_data >/dev/null
bin="$BUILD_DIR/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game" "$work/start"
"$bin/bench_apply_data" "$work" "${1:-1100}" "${2:-1000}"
cp "$work/game/DATA.CAT" "$work/old.cat"
echo "old catalog $(stat -c %s "$work/old.cat") bytes, new $(stat -c %s "$work/new.cat"), patch $(stat -c %s "$work/game/update.pat")"

seconds() { python3 -c 'import sys,time,subprocess; t=time.perf_counter(); subprocess.run(sys.argv[1:], check=True); print(f"{time.perf_counter()-t:.3f}")' "$@"; }
best() { python3 -c "print(min(float('${1:-1e9}'), float('$2')))"; }
best_apply=""; best_copy=""; best_synced=""
for round in 1 2 3; do
  cp "$work/old.cat" "$work/game/DATA.CAT"
  sync
  a=$(cd "$work/start" && seconds "$bin/quillmend" "$work/game/update.pat")
  cmp -s "$work/game/DATA.CAT" "$work/new.cat" || { echo "rebuilt catalog differs from the new one"; exit 1; }
  sync
  c=$(seconds cp "$work/new.cat" "$work/copy.cat")
  rm -f "$work/copy.cat"
  sync
  s=$(seconds sh -c "cp '$work/new.cat' '$work/copy.cat' && sync '$work/copy.cat'")
  rm -f "$work/copy.cat"
  echo "round $round: apply ${a}s, cp ${c}s, cp+sync ${s}s"
  best_apply=$(best "$best_apply" "$a"); best_copy=$(best "$best_copy" "$c"); best_synced=$(best "$best_synced" "$s")
done
cp "$work/old.cat" "$work/game/DATA.CAT"
sync
peak=$(cd "$work/start" && /usr/bin/time -f %M "$bin/quillmend" "$work/game/update.pat" 2>&1 >/dev/null | tail -1)
python3 - "$best_apply" "$best_copy" "$best_synced" "$peak" <<'PY'
import sys
a, c, s, peak = map(float, sys.argv[1:])
print(f"best apply {a:.3f}s; cp {c:.3f}s (ratio {a / c:.2f}); cp+sync {s:.3f}s (ratio {a / s:.2f}); "
      f"peak memory {peak / 1024:.1f} MiB")
PY
