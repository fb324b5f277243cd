#!/usr/bin/env bash
# Runs the entry coders' benchmark on the Linux build: scripts/build.sh linux first.
#   bench/coders/run.sh [ENTRIES [ENTRY_KIB [CHANGED_PERCENT]]]   default 1024 256 10
set -euo pipefail
cd "$(dirname "$0")/../.."
exec build/linux/bin/bench_coders "$@"
