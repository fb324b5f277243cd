#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own build folder, seeds the catalog target with catalogs written by CatalogWriter and runs
# it for a fixed time. Exits non-zero on any finding; the failing input is kept in findings/.
#   QM_FUZZ_BUILD    build folder (default build/fuzz)
#   QM_FUZZ_SECONDS  run time (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${QM_FUZZ_BUILD:-$root/build/fuzz}"
seconds="${QM_FUZZ_SECONDS:-60}"

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

rm -rf "$build/seeds" "$build/corpus" "$build/work"
mkdir -p "$build/seeds" "$build/corpus" "$build/work" "$build/findings"
(cd "$build/seeds" && "$build/catalog_seeds")

# New inputs go to corpus/; the seeds stay as written. Each run starts from the seeds alone, so
# that a run depends only on the tree.
cd "$build/work"
"$build/catalog_open" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$build/findings/" "$build/corpus" "$build/seeds"
