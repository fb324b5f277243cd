#!/usr/bin/env bash
# Times quillmend-cli extract of a catalog of ENTRIES small stored files in one folder (65,534 by
# default), and of one with an eighth of them, best of 3 each, and prints the time per entry of
# both: a linear extraction takes about the same time per entry at both sizes. Linux.
#   bash bench/extract/run.sh [ENTRIES]          (BUILD_DIR=... to use another build folder)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset linux >/dev/null
  BUILD_DIR="$PWD/build/linux"
fi
cmake --build "$BUILD_DIR" --target bench_extract_data quillmend-cli >/dev/null
bin="$BUILD_DIR/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
entries="${1:-65534}"

seconds() { python3 -c 'import sys,time,subprocess; t=time.perf_counter(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); print(f"{time.perf_counter()-t:.3f}")' "$@"; }
best() {  # best of 3 extractions of catalog $1, each into an empty folder
  local b=""
  for round in 1 2 3; do
    rm -rf "$work/out"
    t=$(seconds "$bin/quillmend-cli" extract "$1" -C "$work/out")
    n=$(find "$work/out" -type f | wc -l)
    [ "$n" = "$2" ] || { echo "extracted $n files, expected $2" >&2; exit 1; }
    b=$(python3 -c "print(min(float('${b:-1e9}'), $t))")
  done
  echo "$b"
}
small=$((entries / 8))
"$bin/bench_extract_data" "$work/small.cat" "$small"
"$bin/bench_extract_data" "$work/large.cat" "$entries"
ts=$(best "$work/small.cat" "$small")
tl=$(best "$work/large.cat" "$entries")
python3 -c "
s, l = float('$ts'), float('$tl')
print(f'$small entries: {s:.3f}s ({s / $small * 1e6:.1f} us per entry)')
print(f'$entries entries: {l:.3f}s ({l / $entries * 1e6:.1f} us per entry)')
print(f'time per entry, large to small: {(l / $entries) / (s / $small):.2f}')"
