#!/usr/bin/env bash
# Times checking a signed patch's signature in one process (bench_signature): reading the patch
# through, digesting its pieces on 1 to 16 threads, and the whole check,
# best of several rounds, on the patch of the apply benchmark's pair (bench/apply/run.sh). Linux.
#   bash bench/signature/run.sh [ENTRIES [ENTRY_KIB [ROUNDS]]]   (defaults 256 entries of 1024 KiB,
#                                                               9 rounds; BUILD_DIR=... as there)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset linux >/dev/null
  BUILD_DIR="$PWD/build/linux"
fi
cmake --build "$BUILD_DIR" --target quillmend-cli bench_apply_data bench_signature >/dev/null
bin="$BUILD_DIR/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game"
"$bin/bench_apply_data" "$work" "${1:-256}" "${2:-1024}" >/dev/null
"$bin/quillmend-cli" keygen "$work/release.key" "$work/release.pub" >/dev/null
"$bin/quillmend-cli" create "$work/game/DATA.CAT" "$work/new.cat" "$work/signed.pat" --sign "$work/release.key" >/dev/null
echo "signed patch $(stat -c %s "$work/signed.pat") bytes, $(nproc) processors"
"$bin/bench_signature" "$work/signed.pat" "$work/release.pub" "${3:-9}"
