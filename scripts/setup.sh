#!/usr/bin/env bash
# Installs what building and testing Quillmend needs on Debian 12: both toolchains, GoogleTest's
# sources, GTK 3, xxHash's header, zstd (Debian's library for Linux, its source for the Windows
# build), wine (32-bit) and a virtual X display. Safe to run again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO dpkg --add-architecture i386
$SUDO apt-get update -q
$SUDO apt-get install -y -q \
  cmake ninja-build g++ googletest \
  g++-mingw-w64-i686-posix \
  wine wine32:i386 xvfb xauth \
  libgtk-3-dev pkg-config \
  libzstd-dev dpkg-dev \
  clang libclang-rt-14-dev \
  imagemagick xdotool strace time bc procps \
  libxxhash-dev \
  python3 ca-certificates

# The Windows build compiles zstd from Debian's source package of the same version.
bash "$(dirname "$0")/fetch-zstd-source.sh"
