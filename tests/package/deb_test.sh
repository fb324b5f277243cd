#!/usr/bin/env bash
# The .deb: deb_test.sh BUILD VERSION. Makes the package of the Linux build, checks its name, its
# control fields and its contents, runs lintian on it, unpacks it into a scratch root with
# dpkg -x and runs what it installed there: both programs' --version, man on both pages, the
# desktop entry's validator and launcher, the MIME type of patches and the bash completion.
set -uo pipefail
build="$1" version="$2"
. "$(dirname "$0")/package_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

deb=$(make_package "$build" "$scratch/out") || exit 1
expect_equal "package name" "quillmend_${version}_amd64.deb" "$(basename "$deb")"

# Control fields: Debian's section, and dependencies that dpkg-shlibdeps found.
expect_equal "Section" utils "$(dpkg-deb -f "$deb" Section)"
depends=$(dpkg-deb -f "$deb" Depends)
expect_contains "Depends" "$depends" "libc6 (>= "
expect_contains "Depends" "$depends" "libgtk-3-0 (>= "

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
share=./usr/share
expect_listed "$listing" ./usr/bin/quillmend ./usr/bin/quillmend-cli \
  $share/man/man1/quillmend.1.gz $share/man/man1/quillmend-cli.1.gz \
  $share/applications/quillmend.desktop ./usr/libexec/quillmend/quillmend-desktop \
  $share/icons/hicolor/scalable/apps/quillmend.svg \
  $share/mime/packages/quillmend.xml $share/bash-completion/completions/quillmend-cli \
  $share/doc/quillmend/copyright $share/doc/quillmend/changelog.gz $share/doc/quillmend/README \
  $share/icons/hicolor/scalable/mimetypes/application-x-quillmend-patch.svg \
  $share/doc/quillmend/examples/Quillmend-sample.ini
for size in 16 22 24 32 48 64 128 256; do
  expect_listed "$listing" "$share/icons/hicolor/${size}x${size}/apps/quillmend.png"
done

lint=$(lintian --fail-on error "$deb" 2>&1) || fail "lintian: $lint"
# Hardening: bind now and fortified functions, which lintian tells at its info level. A Debug
# build (the sanitizers') has no optimisation, without which the functions are not fortified.
hardening=$(lintian -I "$deb" 2>&1 | grep 'hardening-')
if [ "$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")" = Debug ]; then
  hardening=$(grep -v 'hardening-no-fortify-functions' <<< "$hardening")
fi
expect_equal "lintian's hardening tags" "" "$hardening"

root="$scratch/root"
dpkg -x "$deb" "$root" || fail "dpkg -x"
usr="$root/usr"

# The README is the users' (what the programs do and how to run them), not the developers'.
readme=$(cat "$usr/share/doc/quillmend/README")
expect_equal "README's first line" "Quillmend $version" "$(head -n 1 <<< "$readme")"
expect_contains "README" "$readme" "quillmend update.pat"
for developer in cmake ctest "scripts/" "bench/"; do
  grep -q -- "$developer" <<< "$readme" && fail "the README speaks of $developer"
done

# The programs as installed.
expect_equal "quillmend-cli --version" "quillmend-cli $version" "$("$usr/bin/quillmend-cli" --version)"
expect_equal "quillmend --version" "quillmend $version" "$("$usr/bin/quillmend" --version)"
icon=$(file -b "$usr/share/icons/hicolor/256x256/apps/quillmend.png")
expect_contains "256x256 icon" "$icon" "PNG image data, 256 x 256"

# Both manual pages read without a warning and carry the version.
for page in quillmend quillmend-cli; do
  text=$(MANWIDTH=200 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>"$scratch/man.err")
  expect_contains "man $page" "$text" "$page - "
  expect_contains "man $page" "$text" "Quillmend $version"
  expect_equal "man $page warnings" "" "$(cat "$scratch/man.err")"
done

desktop="$usr/share/applications/quillmend.desktop"
check=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $check"
expect_equal "desktop Exec" "Exec=/usr/libexec/quillmend/quillmend-desktop %f" "$(grep '^Exec=' "$desktop")"

# A patch made with the installed quillmend-cli: OLD.CAT in game/, the patch beside it.
work="$scratch/work"
mkdir -p "$work/old" "$work/new" "$work/game"
printf 'alpha' > "$work/old/a.txt"
printf 'alpha, changed' > "$work/new/a.txt"
(
  cd "$work" &&
    "$usr/bin/quillmend-cli" pack old game/OLD.CAT &&
    "$usr/bin/quillmend-cli" pack new NEW.CAT &&
    "$usr/bin/quillmend-cli" create game/OLD.CAT NEW.CAT game/update.pat
) >/dev/null || fail "making a patch with the installed quillmend-cli"

# Option files as shipped, with LF line ends: the man page's example job and the sample option
# file filled in each apply the patch in a folder of their own.
jobs="$scratch/jobs"
job_folder() {
  mkdir -p "$jobs/$1" && cp "$work/game/OLD.CAT" "$work/game/update.pat" "$jobs/$1/"
}
job_folder manjob
example=$(zcat "$usr/share/man/man1/quillmend.1.gz" |
  sed -n '/^Write a header, then apply a patch named in an option file/,/^\.fi/p' | sed -n '/^quillmend\|^printf/p' |
  sed 's/\\e/\\/g; s/\\-/-/g')
expect_contains "the man page's option-file example" "$example" "quillmend job.ini"
(cd "$jobs/manjob" && PATH="$usr/bin:$PATH" bash -e -c "$example") >/dev/null 2>&1 ||
  fail "the man page's option-file example failed"
expect_equal "LF in the man page's job.ini" 3 "$(grep -c -v $'\r$' "$jobs/manjob/job.ini")"
cmp -s "$work/NEW.CAT" "$jobs/manjob/OLD.CAT" || fail "the man page's option-file example did not apply the patch"
[ -s "$jobs/manjob/Update.log" ] || fail "the man page's option-file example wrote no log"
job_folder samplejob
sample="$share/doc/quillmend/examples/Quillmend-sample.ini"
expect_equal "CR in the sample option file" 0 "$(grep -c $'\r' "$root/$sample")"
sed 's/^;ApplyPatch=.*/ApplyPatch=update.pat/; s/^;LogFile=.*/LogFile=sample.log/' "$root/$sample" \
  > "$jobs/samplejob/job.ini"
(cd "$jobs/samplejob" && "$usr/bin/quillmend" job.ini) || fail "the sample option file filled in: not applied"
cmp -s "$work/NEW.CAT" "$jobs/samplejob/OLD.CAT" || fail "the sample option file did not apply the patch"
[ -s "$jobs/samplejob/sample.log" ] || fail "the sample option file's LogFile was not written"

# The MIME type: a patch by its name and its first bytes (either letter case of the tag), a GIMP
# pattern under the same extension is still GIMP's.
XDG_DATA_DIRS="$usr/share" update-mime-database "$usr/share/mime" || fail "update-mime-database"
content_type() {
  XDG_DATA_HOME="$scratch/none" XDG_DATA_DIRS="$usr/share:/usr/share" \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
cp "$work/game/update.pat" "$work/renamed.bin"
{ printf 'p\0a\0t\0\0\0'; tail -c +9 "$work/game/update.pat"; } > "$work/lower.bin"
{ head -c 20 /dev/zero; printf 'GPAT'; head -c 40 /dev/zero; } > "$work/pattern.pat"
expect_equal "type of update.pat" application/x-quillmend-patch "$(content_type "$work/game/update.pat")"
expect_equal "type of a patch named .bin" application/x-quillmend-patch "$(content_type "$work/renamed.bin")"
expect_equal "type of a lower-case tag" application/x-quillmend-patch "$(content_type "$work/lower.bin")"
expect_equal "type of a GIMP pattern" image/x-gimp-pat "$(content_type "$work/pattern.pat")"
# A delta patch, by its name and by its first bytes; patches show the document icon.
(cd "$work" && "$usr/bin/quillmend-cli" create game/OLD.CAT NEW.CAT "$jobs/delta.pat" --delta) >/dev/null ||
  fail "making a delta patch with the installed quillmend-cli"
expect_equal "the tag of a delta patch" "PTK" "$(head -c 6 "$jobs/delta.pat" | tr -d '\0')"
cp "$jobs/delta.pat" "$jobs/delta.bin"
expect_equal "type of a delta patch" application/x-quillmend-patch "$(content_type "$jobs/delta.pat")"
expect_equal "type of a delta patch named .bin" application/x-quillmend-patch "$(content_type "$jobs/delta.bin")"
icon=$(XDG_DATA_HOME="$scratch/none" XDG_DATA_DIRS="$usr/share:/usr/share" \
  gio info -a standard::icon "$jobs/delta.bin" | sed -n 's/^ *standard::icon: //p')
expect_contains "icon of a patch" "$icon" "application-x-quillmend-patch"
expect_contains "icon of a patch" "$icon" "x-office-document"

# The launcher: a patch opened from the desktop is applied in its folder, logged in the one above
# (in a window that shows it; without a display, as here, without one); a file under another name
# is refused and left alone; without a file it passes the option file under the XDG
# configuration folder (and, without a display, the dialog cannot open).
launcher="$usr/libexec/quillmend/quillmend-desktop"
env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" "$work/game/update.pat" || fail "the launcher did not apply the patch"
cmp -s "$work/NEW.CAT" "$work/game/OLD.CAT" || fail "the launcher's run did not rebuild the catalog"
[ -s "$work/Update.log" ] || fail "no Update.log beside the patch's folder"
before=$(md5sum < "$work/renamed.bin")
refusal=$("$launcher" "$work/renamed.bin" 2>&1) && fail "the launcher applied a file not named .pat"
expect_contains "launcher refusal" "$refusal" "a patch must be named *.pat"
expect_equal "refused file" "$before" "$(md5sum < "$work/renamed.bin")"
dialog=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$scratch/config" "$launcher" 2>&1)
expect_contains "launcher without a display" "$dialog" "quillmend-cli"
[ -d "$scratch/config/quillmend" ] || fail "the launcher made no settings folder under XDG_CONFIG_HOME"
[ -e "$work/Quillmend.ini" ] && fail "the launcher's dialog used Quillmend.ini of the current folder"

# Bash completion: the words offered for a command line typed up to its end.
complete_line() {
  (
    cd "$work" || exit 1
    . /usr/share/bash-completion/bash_completion
    . "$usr/share/bash-completion/completions/quillmend-cli"
    COMP_LINE="$1" COMP_POINT=${#1}
    read -r -a COMP_WORDS <<< "$1"
    [[ "$1" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _quillmend_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  )
}
touch "$work/changes.lst" "$work/notes.txt" "$work/release.pub" "$work/release.key"
expect_equal "completion of a command" "create " "$(complete_line "quillmend-cli cr")"
expect_equal "completion of an option" "--json " "$(complete_line "quillmend-cli list --j")"
expect_equal "completion of check's options" "--help --json --key --quiet --verbose " \
  "$(complete_line "quillmend-cli check x.pat --")"
# Every option of every command, as its help lists them, and nothing else.
for command in create update-diff apply info check list extract pack keygen verify; do
  listed=$("$usr/bin/quillmend-cli" help "$command" |
    sed -n 's/^  \(-[a-zA-Z]\), \(--[a-z-]*\).*/\1 \2/p; s/^      \(--[a-z=-]*\).*/\1/p' | tr ' ' '\n' | sort | tr '\n' ' ')
  expect_contains "options in $command's help" "$listed" "--help"
  expect_equal "completion of $command's options" "$listed" "$(complete_line "quillmend-cli $command -")"
done
for option in --delta --no-verify --verify-entries --force --diff --sign --progress=json; do
  expect_contains "create's options" "$(complete_line "quillmend-cli create --")" "$option "
done
expect_equal "completion of help" "create " "$(complete_line "quillmend-cli help cr")"
expect_equal "completion of a patch" "game new old pattern.pat " "$(complete_line "quillmend-cli info ")"
expect_equal "completion of a catalog" "NEW.CAT game new old " "$(complete_line "quillmend-cli create ")"
expect_equal "completion of a diff list" "changes.lst game new old " \
  "$(complete_line "quillmend-cli create --diff ")"
expect_equal "completion of a trusted key" "game new old release.pub " "$(complete_line "quillmend-cli apply x.pat --key ")"
expect_equal "completion of a signing key" "game new old release.key " "$(complete_line "quillmend-cli create --sign ")"
expect_equal "completion of the third operand" "pattern.pat " \
  "$(complete_line "quillmend-cli create --diff x.lst NEW.CAT NEW.CAT p")"

finish
