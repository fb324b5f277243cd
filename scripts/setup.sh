#!/usr/bin/env bash
# Installs what Quillmend needs on Debian 12. Safe to run again.
#   scripts/setup.sh linux   what building and running the Linux programs needs (scripts/demo.sh)
#   scripts/setup.sh [all]   that, and the Windows toolchain, wine (32-bit), a virtual X display,
#                            the tools of the tests, the fuzzing and the packages, and the source
#                            of the libraries the Windows build compiles (from Debian's source
#                            packages, see windows_sources below)
set -euo pipefail
mode="${1:-all}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

linux=(
  cmake ninja-build g++ googletest
  libgtk-3-dev pkg-config libxxhash-dev libzstd-dev libsodium-dev libdivsufsort-dev liblzma-dev
  librsvg2-bin
)
everything=(
  g++-mingw-w64-i686-posix
  wine wine32:i386 xvfb xauth
  clang libclang-rt-14-dev llvm
  imagemagick xdotool strace time bc procps jq
  python3 ca-certificates
  dpkg-dev lintian man-db unzip file desktop-file-utils shared-mime-info libglib2.0-bin bash-completion
)

case "$mode" in
  linux) packages=("${linux[@]}") ;;
  all)
    packages=("${linux[@]}" "${everything[@]}")
    $SUDO dpkg --add-architecture i386
    ;;
  *) echo "usage: scripts/setup.sh [linux|all]" >&2; exit 2 ;;
esac
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${packages[@]}"

# The libraries Debian has no mingw-w64 build of: the Windows build compiles each from Debian's
# source package of the version Linux links, unpacked into build/NAME-source. One "NAME -dev package"
# a line; each -dev package is in the linux list above.
windows_sources=(
  "zstd libzstd-dev"
  "libsodium libsodium-dev"
  "libdivsufsort libdivsufsort-dev"
  "xz-utils liblzma-dev"
)
if [ "$mode" = all ]; then
  for entry in "${windows_sources[@]}"; do
    read -r name dev <<< "$entry"
    bash "$(dirname "$0")/fetch-source.sh" "$name" "$dev"
  done
fi
