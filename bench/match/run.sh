#!/usr/bin/env bash
# Times the delta coder's matching alone on a catalog pair, one thread: the suffix sort of the old
# catalog and the scan of the new one in 8 MiB blocks, with a digest of the steps found, so that
# a change to the matching can be shown to find the same steps, and how much faster. Linux.
#   bash bench/match/run.sh OLD.CAT NEW.CAT [BLOCK_MIB]   (BUILD_DIR=... to use another build folder)
# (bench/peers/run.sh fetches real pairs; KEEP=DIR there keeps its packed catalogs.)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "$#" -lt 2 ]; then
  echo "usage: bash bench/match/run.sh OLD.CAT NEW.CAT [BLOCK_MIB]" >&2
  exit 2
fi
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset linux >/dev/null
  BUILD_DIR="$PWD/build/linux"
fi
cmake --build "$BUILD_DIR" --target bench_match >/dev/null
"$BUILD_DIR/bin/bench_match" "$@"
