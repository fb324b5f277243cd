#!/usr/bin/env bash
# Every member of every JSON document quillmend-cli writes is described in its manual page:
#   json_fields_test.sh SOURCE_DIR CLI
# Packs the sample folders, makes a plain and a delta patch, and takes the member names of
# list, info and check (both verdicts) and of the --progress=json lines with jq.
set -uo pipefail
source_dir="$1" cli="$2"
page="$source_dir/docs/quillmend-cli.1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir game
"$cli" pack "$source_dir/samples/old" game/DATA.CAT -q &&
  "$cli" pack "$source_dir/samples/new" new.cat -q &&
  "$cli" create game/DATA.CAT new.cat game/plain.pat -q --progress=json 2> create.json &&
  "$cli" create game/DATA.CAT new.cat game/delta.pat -q --delta || exit 1
{
  "$cli" list new.cat --json
  "$cli" info game/plain.pat --json
  "$cli" info game/delta.pat --json
  "$cli" check game/delta.pat --json
  "$cli" check game/plain.pat nowhere.cat --json 2>/dev/null
  cat create.json
  "$cli" apply game/plain.pat --progress=json 2>&1
} > all.json
members=$(jq -r '[paths | .[] | strings] | unique | .[]' all.json | sort -u) || { echo "jq refused the output" >&2; exit 1; }
failures=0
for member in $members; do
  # Described: quoted as in a JSON example or a member list, or the subject of a bold heading.
  if ! grep -q -e "\"$member\"" "$page" && ! grep -E -q "^\.BR? (.*[ \"])?$member( |\"|$)" "$page" &&
     ! grep -E -q "(^|[ (])$member \((N|TEXT|true|an array)" "$page"; then
    echo "FAILED: the manual page does not describe the JSON member \"$member\"" >&2
    failures=$((failures + 1))
  fi
done
[ -n "$members" ] || { echo "FAILED: no members found" >&2; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "all $(wc -w <<< "$members") members described"
