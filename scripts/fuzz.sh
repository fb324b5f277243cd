#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own build folder, seeds them (catalogs written by CatalogWriter, patches written by
# CreatePatchFile) and runs each for a fixed time: the catalog reader, then patch application
# (which must never leave a temporary file or change the old catalog on a failed run). Exits
# non-zero on any finding; the failing input is kept in findings/.
#   QM_FUZZ_BUILD          build folder (default build/fuzz)
#   QM_FUZZ_SECONDS        run time of the catalog reader (default 60)
#   QM_FUZZ_PATCH_SECONDS  run time of patch application (default 30)
#   QM_WARNINGS_AS_ERRORS  ON makes every compiler or linker warning fail the build (default OFF)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${QM_FUZZ_BUILD:-$root/build/fuzz}"
seconds="${QM_FUZZ_SECONDS:-60}"

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQM_WARNINGS_AS_ERRORS="${QM_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build"

# Each target starts from seeds written by the tree's own code; new inputs go to its corpus, and
# a run depends only on the tree.
#   fuzz TARGET SEED_WRITER SECONDS
fuzz() {
  local target="$1" seeder="$2" time="$3" run="$build/run-$1"
  rm -rf "$run"
  mkdir -p "$run/seeds" "$run/corpus" "$run/work" "$build/findings"
  (cd "$run/seeds" && "$build/$seeder")
  (cd "$run/work" &&
    "$build/$target" -max_total_time="$time" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$run/corpus" "$run/seeds")
}

fuzz catalog_open catalog_seeds "$seconds"
fuzz patch_apply patch_seeds "${QM_FUZZ_PATCH_SECONDS:-30}"
