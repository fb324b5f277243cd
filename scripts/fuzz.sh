#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own build folder, seeds each from the cases of the unit tests (catalogs written by
# CatalogWriter, patches written by CreatePatchFile, option files, text lists, entry lists and
# stored names) and runs each for a fixed time. Each target checks a property beyond "no crash":
#   catalog_open        the catalog reader survives any bytes
#   patch_apply         a failed apply leaves the old catalog and no temporary file
#   option_file         parse, save and parse again give the same document
#   text_line_list      the lines are those of an independent split of the text
#   catalog_round_trip  what the writer takes, the catalog gives back (names and bytes)
#   extract_names       no stored name extract accepts lands outside its folder
# Exits non-zero on any finding; the failing input is kept in findings/.
#
#   scripts/fuzz.sh               the CI run: 30 s per target (3 minutes of fuzzing in all; the
#                                 build takes about a minute on 2 cores)
#   scripts/fuzz.sh --minutes N   a release check: N minutes per target
#   QM_FUZZ_BUILD                 build folder (default build/fuzz)
#   QM_WARNINGS_AS_ERRORS         ON makes every compiler or linker warning fail the build
#                                 (default OFF; scripts/test.sh sets it)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${QM_FUZZ_BUILD:-$root/build/fuzz}"
seconds=30
if [ "${1:-}" = --minutes ]; then
  [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [--minutes N]" >&2; exit 2; }
  seconds=$(( $2 * 60 ))
elif [ $# -gt 0 ]; then
  echo "usage: scripts/fuzz.sh [--minutes N]" >&2
  exit 2
fi

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQM_WARNINGS_AS_ERRORS="${QM_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build"

# Each target starts from seeds written by the tree's own code; new inputs go to its corpus, and
# a run depends only on the tree.
#   fuzz TARGET SEED_WRITER [SEED_KIND]
status=0
fuzz() {
  local target="$1" run="$build/run-$1"
  shift
  rm -rf "$run"
  mkdir -p "$run/seeds" "$run/corpus" "$run/work" "$build/findings"
  (cd "$run/seeds" && "$build/$@")
  echo "== $target ($seconds s)"
  (cd "$run/work" &&
    "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$run/corpus" "$run/seeds") || status=1
}

fuzz catalog_open catalog_seeds
fuzz patch_apply patch_seeds
fuzz option_file text_seeds options
fuzz text_line_list text_seeds lines
fuzz catalog_round_trip text_seeds entries
fuzz extract_names text_seeds names
exit "$status"
