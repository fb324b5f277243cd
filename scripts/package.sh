#!/usr/bin/env bash
# Builds both targets and their packages: the .deb of the Linux build (checked with lintian) and
# the .zip of the Windows build. Prints the path of each. Run scripts/setup.sh first on a fresh
# machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh all
for target in linux windows; do
  rm -rf "build/$target/packages"
  (cd "build/$target" && cpack >/dev/null)
done
deb=$(ls build/linux/packages/*.deb)
zip=$(ls build/windows/packages/*.zip)
lintian --fail-on error "$deb"
echo "$deb"
echo "$zip"
