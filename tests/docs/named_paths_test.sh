#!/usr/bin/env bash
# The pages a newcomer reads first name the tree's files and folders as they are: every path in
# backquotes in README.md and docs/ARCHITECTURE.md that starts at a top-level folder of the tree
# must exist. A page that names a moved or removed file fails here.
#   named_paths_test.sh SOURCE_DIR
set -uo pipefail
root="$1"
cd "$root" || exit 1
failures=0
for page in README.md docs/ARCHITECTURE.md; do
  [ -f "$page" ] || { echo "FAILED: $page is missing" >&2; failures=$((failures + 1)); continue; }
  # Backquoted texts that begin with a folder of the tree, up to the first blank (a command's
  # arguments follow it); placeholders such as <layer> and patterns are skipped.
  while IFS= read -r path; do
    case "$path" in *"<"*|*"*"*) continue ;; esac
    if [ ! -e "$path" ]; then
      echo "FAILED: $page names $path, which does not exist" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -o '`[^`]*`' "$page" | tr -d '`' | cut -d' ' -f1 |
           grep -E '^(src|tests|fuzz|bench|docs|scripts|cmake|resources|packaging|samples|\.ci)/' | sort -u)
done
[ "$failures" -eq 0 ] && echo "every named path exists"
exit $(( failures > 0 ))
