#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# their own build folder, seeds each from the cases of the unit tests (catalogs written by
# CatalogWriter, patches written by CreatePatchFile, option files, text lists, entry lists and
# stored names) and the corpus committed under fuzz/corpus/, and runs each. Each target checks a
# property beyond "no crash":
#   catalog_open        the catalog reader survives any bytes; an entry read by offset, through
#                       a handle and copied gives the same bytes
#   patch_apply         a failed apply leaves the old catalog and no temporary file
#   option_file         parse, save and parse again give the same document; values of every
#                       kind read, saved and read back are the same
#   text_line_list      the lines are those of an independent split of the text
#   catalog_round_trip  what the writer takes (either layout; copied, generated, shared), the
#                       catalog gives back (names, offsets and bytes)
#   extract_names       no stored name extract accepts lands outside its folder
#   entry_delta         for every codec, entries coded against another through the record
#                       stream decode and skip to themselves; hostile records never decode to
#                       more than the entry's size
#   patch_trailer       what the trailer reader accepts, the encoder writes back to the same fields
#   json_writer         any text written as JSON reads back the same through an independent reader
# Exits non-zero on any finding; the failing input is kept in build/fuzz/findings/.
#
#   scripts/fuzz.sh                        the CI run: 30 s per target over the seeds and the
#                                          committed corpus, which it leaves as it is
#   scripts/fuzz.sh --long [--minutes N]   the release check: N CPU-minutes per target (default
#                                          60), spread over QM_FUZZ_JOBS workers (default: every
#                                          core); the corpus each grows is minimised (-merge=1)
#                                          into fuzz/corpus/TARGET, to be committed, and each
#                                          parser's line coverage from that corpus is reported
#                                          (clang's source-based coverage, llvm-profdata, llvm-cov)
#   QM_FUZZ_JOBS                           the long run's workers and the builds' parallel jobs
#                                          (default: every core)
#   QM_FUZZ_BUILD                          build folder (default build/fuzz; the coverage build
#                                          is beside it, with "-coverage")
#   QM_WARNINGS_AS_ERRORS                  ON makes every compiler or linker warning fail the
#                                          build (default OFF; scripts/test.sh sets it)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${QM_FUZZ_BUILD:-$root/build/fuzz}"
usage() { echo "usage: scripts/fuzz.sh [--long [--minutes N]]" >&2; exit 2; }
long=0
minutes=60
if [ "${1:-}" = --long ]; then
  long=1
  shift
  if [ "${1:-}" = --minutes ]; then
    [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage
    minutes=$2
    shift 2
  fi
fi
[ $# -eq 0 ] || usage
jobs="${QM_FUZZ_JOBS:-$(nproc)}"

configure() {  # configure FOLDER [CMAKE_ARGS...]
  local folder="$1"
  shift
  cmake -S "$root/fuzz" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQM_WARNINGS_AS_ERRORS="${QM_WARNINGS_AS_ERRORS:-OFF}" "$@" >/dev/null
  cmake --build "$folder" -j "$jobs"
}
configure "$build"

# TARGET SEED_WRITER [SEED_KIND] : PARSER_SOURCES...
# The sources each target's coverage is reported over: those of the code it reads its input
# with, every line of which that input can reach. patch_apply counts the patch's reader (header,
# fields and records, plain or delta); the files beside it that also hold create's writers
# (plain_records, delta_patch, the record stream) or the signing are counted where both halves
# run (the record stream in entry_delta, which codes through it) or not at all.
targets=(
  "catalog_open catalog_seeds : src/catalog/catalog_file.cpp"
  "patch_apply patch_seeds : src/patch/patch_file.cpp src/patch/patch_reader.cpp"
  "option_file text_seeds options : src/options/option_ini_file.cpp src/options/option_values.cpp src/options/number_text.cpp"
  "text_line_list text_seeds lines : src/patch/text_line_list.cpp"
  "catalog_round_trip text_seeds entries : src/catalog/catalog_writer.cpp"
  "extract_names text_seeds names : src/catalog/safe_names.cpp"
  "entry_delta patch_seeds delta : src/delta/entry_coder.cpp src/delta/piece_window_coder.cpp src/delta/suffix_match_coder.cpp src/delta/solid_match_coder.cpp src/delta/match_block.cpp src/delta/stream_pack.cpp src/delta/match_scan.cpp src/delta/suffix_index.cpp src/delta/coded_numbers.cpp src/delta/record_stream.cpp src/delta/record_io.cpp"
  "patch_trailer patch_seeds trailer : src/patch/patch_trailer.cpp"
  "json_writer text_seeds names : src/tools/json_text.cpp"
)

status=0
#   fuzz TARGET SEED_WRITER [SEED_KIND]
fuzz() {
  local target="$1" run="$build/run-$1" corpus="$root/fuzz/corpus/$1"
  shift
  rm -rf "$run"
  mkdir -p "$run/seeds" "$run/corpus" "$run/work" "$build/findings" "$corpus"
  (cd "$run/seeds" && "$build/$@")
  local options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target-")
  # The tags and keywords of the target's format, where it has a dictionary.
  [ ! -f "$root/fuzz/dict/$target.dict" ] || options+=(-dict="$root/fuzz/dict/$target.dict")
  if [ "$long" -eq 0 ]; then
    echo "== $target (30 s)"
    (cd "$run/work" && "$build/$target" -max_total_time=30 "${options[@]}" "$run/corpus" "$corpus" "$run/seeds") || status=1
    return
  fi
  local seconds=$(( minutes * 60 / jobs ))
  [ "$seconds" -ge 10 ] || seconds=10
  echo "== $target ($minutes CPU-minutes: $seconds s on each of $jobs workers)"
  # One process per worker, each in a folder of its own (targets pass inputs through files of the
  # current folder) and growing a corpus of its own; libFuzzer's -fork would share one folder.
  local worker pids=()
  for worker in $(seq 1 "$jobs"); do
    mkdir -p "$run/work$worker" "$run/corpus$worker"
    (cd "$run/work$worker" && "$build/$target" -max_total_time="$seconds" -max_len=8192 -seed="$worker" \
      "${options[@]}" "$run/corpus$worker" "$corpus" "$run/seeds" >"$run/worker$worker.log" 2>&1) &
    pids+=($!)
  done
  for worker in "${!pids[@]}"; do
    if ! wait "${pids[$worker]}"; then
      status=1
      tail -n 30 "$run/worker$((worker + 1)).log"
    fi
  done
  grep -h '^stat::number_of_executed_units' "$run"/worker*.log | awk '{ n += $2 } END { print "   executions:", n }'
  # The smallest set of inputs that reaches everything the old corpus, the new inputs and the
  # seeds reach takes the old corpus's place (its size below is the inputs' bytes, not the disk's
  # blocks).
  mkdir -p "$run/merged"
  (cd "$run/work" && "$build/$target" -merge=1 "${options[@]}" "$run/merged" "$corpus" "$run"/corpus* "$run/seeds") \
    >"$run/merge.log" 2>&1 || { status=1; tail -n 5 "$run/merge.log"; }
  find "$corpus" -type f -delete
  cp "$run/merged"/* "$corpus"/ 2>/dev/null || true
  echo "   corpus: $(find "$corpus" -type f | wc -l) inputs, $(( $(find "$corpus" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }') / 1024 )) KiB"
}

for line in "${targets[@]}"; do
  read -r -a run <<<"${line%% : *}"
  fuzz "${run[@]}"
done

if [ "$long" -eq 1 ]; then
  # Each parser's line coverage from its committed corpus, every input run once.
  coverage="$build-coverage"
  configure "$coverage" -DQM_FUZZ_COVERAGE=ON
  echo "== line coverage of each parser from fuzz/corpus/"
  printf '%-20s %8s  %s\n' target lines "sources counted"
  for line in "${targets[@]}"; do
    read -r -a run <<<"${line%% : *}"
    read -r -a sources <<<"${line##* : }"
    target="${run[0]}"
    rm -f "$coverage/$target.profraw"
    (cd "$coverage" && LLVM_PROFILE_FILE="$coverage/$target.profraw" "./$target" -runs=0 "$root/fuzz/corpus/$target" \
      >"$coverage/$target.log" 2>&1) || status=1
    llvm-profdata merge -sparse "$coverage/$target.profraw" -o "$coverage/$target.profdata"
    paths=()
    for source in "${sources[@]}"; do paths+=("$root/$source"); done
    percent=$(llvm-cov report "$coverage/$target" -instr-profile="$coverage/$target.profdata" "${paths[@]}" |
      awk '$1 == "TOTAL" { print $10 }')
    printf '%-20s %8s  %s\n' "$target" "$percent" "${sources[*]}"
  done
fi
exit "$status"
