#!/usr/bin/env bash
# Installs what is missing, builds the Linux programs and runs the main job on the sample folders
# in a fresh temporary folder: pack samples/old and samples/new into an old and a new catalog,
# create a patch with quillmend-cli, apply it with quillmend (the program an updater runs) in a
# copy of the old catalog's folder, and print the report, the log and whether the rebuilt
# catalog equals the new one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh linux >/dev/null
bash scripts/build.sh linux >/dev/null
cli="$PWD/build/linux/bin/quillmend-cli"
program="$PWD/build/linux/bin/quillmend"
samples="$PWD/samples"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# UTF-16 text with CR LF line ends, as the programs write it, shown as UTF-8 lines.
show_text() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }

echo "== The author packs both releases and creates the patch"
mkdir author game
"$cli" pack "$samples/old" author/DATA.CAT
"$cli" pack "$samples/new" author/NEW.CAT --share-identical
"$cli" create author/DATA.CAT author/NEW.CAT author/update.pat --diff author/changes.lst
"$cli" check author/update.pat

echo
echo "== The report (author/update.out)"
show_text author/update.out
echo
echo "== The diff list (author/changes.lst)"
show_text author/changes.lst

echo
echo "== The updater runs quillmend on the patch in a copy of the old catalog's folder"
cp author/DATA.CAT author/update.pat game/
status=0
(cd game && "$program" update.pat) || status=$?
echo "quillmend exit status: $status"
echo
echo "== The log (Update.log, beside the game folder)"
show_text Update.log

echo
if cmp -s game/DATA.CAT author/NEW.CAT; then equal=yes; else equal=no; fi
echo "rebuilt catalog equals the new catalog: $equal"
[ "$equal" = yes ]
