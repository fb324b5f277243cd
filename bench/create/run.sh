#!/usr/bin/env bash
# Times CreatePatchFile on a catalog pair of about 1 GiB each (10 % of the entries changed),
# with the verification trailer and without it (--no-verify), against reading both catalogs once
# with cat, in the same run on the same data, and reports the program's peak memory. Linux.
#   bash bench/create/run.sh [ENTRIES]          (BUILD_DIR=... to use another build folder)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset linux >/dev/null
  BUILD_DIR="$PWD/build/linux"
fi
cmake --build "$BUILD_DIR" --target bench_create >/dev/null
bin="$BUILD_DIR/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

expected=$("$bin/bench_create" make "$work" "${1:-820}")
echo "source $(stat -c %s "$work/src.cat") bytes, destination $(stat -c %s "$work/dst.cat") bytes, $expected entries changed"

seconds() { python3 -c 'import sys,time,subprocess; t=time.perf_counter(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL); print(f"{time.perf_counter()-t:.3f}")' "$@"; }
cat "$work/src.cat" "$work/dst.cat" >/dev/null  # both rounds start from the same cache state
best_create=""; best_plain=""; best_cat=""
for round in 1 2 3; do
  rm -f "$work/update.pat" "$work/update.out" "$work/diff.lst"
  sync
  p=$(seconds "$bin/bench_create" run "$work" --no-verify)
  # Each run starts with no output files and no writeback pending, as does each cat.
  rm -f "$work/update.pat" "$work/update.out" "$work/diff.lst"
  sync
  c=$(seconds "$bin/bench_create" run "$work")
  [ "$(iconv -f UTF-16LE -t UTF-8 "$work/update.out" | tr -d '\r' | tail -1)" = "Patch file successfully created!" ] ||
    { echo "the report does not end with success"; exit 1; }
  lines=$(iconv -f UTF-16LE -t UTF-8 "$work/diff.lst" | wc -l)
  [ "$lines" = "$expected" ] || { echo "diff list has $lines names, expected $expected"; exit 1; }
  sync
  r=$(seconds sh -c "cat '$work/src.cat' '$work/dst.cat' > /dev/null")
  echo "round $round: create ${c}s, create --no-verify ${p}s, cat ${r}s (patch $(stat -c %s "$work/update.pat") bytes)"
  best_create=$(python3 -c "print(min(float('${best_create:-1e9}'), $c))")
  best_plain=$(python3 -c "print(min(float('${best_plain:-1e9}'), $p))")
  best_cat=$(python3 -c "print(min(float('${best_cat:-1e9}'), $r))")
done
rm -f "$work/update.pat" "$work/update.out" "$work/diff.lst"
peak=$(/usr/bin/time -f %M "$bin/bench_create" run "$work" 2>&1 >/dev/null | tail -1)
python3 -c "print(f'best create {float(\"$best_create\"):.3f}s (--no-verify {float(\"$best_plain\"):.3f}s), best cat {float(\"$best_cat\"):.3f}s, ratio {float(\"$best_create\")/float(\"$best_cat\"):.2f} (--no-verify {float(\"$best_plain\")/float(\"$best_cat\"):.2f}); peak memory {int(\"$peak\")/1024:.1f} MiB')"
