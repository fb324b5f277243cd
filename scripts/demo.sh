#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and runs it on built-in sample data: the
# log-header mode in a fresh temporary folder, then shows the log it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null
bash scripts/build.sh linux >/dev/null
program="$PWD/build/linux/bin/quillmend"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$program" Updating to 1.1 demo
"$program" Updating to 1.2 demo
echo "Update.log (UTF-16LE with byte-order mark, CR LF line ends):"
od -A x -t x1z -v Update.log
