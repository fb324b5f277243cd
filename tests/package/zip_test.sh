#!/usr/bin/env bash
# The Windows .zip: zip_test.sh BUILD VERSION EMULATOR. Makes the package of the Windows build,
# checks its name and that it holds exactly the two programs, the README as Windows text and the
# sample option file in one folder, unpacks it, reads the programs' version blocks and runs their
# --version through EMULATOR (wine).
set -uo pipefail
build="$1" version="$2" emulator="$3"
. "$(dirname "$0")/package_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

zip=$(make_package "$build" "$scratch/out") || exit 1
folder="Quillmend-$version-win32"
expect_equal "package name" "$folder.zip" "$(basename "$zip")"
expect_equal "contents" \
  "$folder/Quillmend-sample.ini $folder/README.txt $folder/quillmend-cli.exe $folder/quillmend.exe " \
  "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')"

unzip -q "$zip" -d "$scratch/root" || fail "unzip"
root="$scratch/root/$folder"
# Windows text: every line ends in CR LF.
for text in README.txt Quillmend-sample.ini; do
  expect_equal "lines of $text without CR" 0 "$(grep -c -v $'\r$' "$root/$text")"
done
# The users' README, not the developers'.
expect_equal "README.txt's first line" "Quillmend $version"$'\r' "$(head -n 1 "$root/README.txt")"
expect_contains "README.txt" "$(cat "$root/README.txt")" "quillmend update.pat"
for developer in cmake ctest "scripts/" "bench/"; do
  grep -q -- "$developer" "$root/README.txt" && fail "README.txt speaks of $developer"
done
expect_contains "sample option file" "$(cat "$root/Quillmend-sample.ini")" $'[Quillmend]\r'

# The version block of each program carries the same version.
for exe in quillmend.exe quillmend-cli.exe; do
  texts=$(strings -el "$root/$exe")
  expect_equal "$exe FileVersion" "$version.0" "$(grep -A1 -x FileVersion <<< "$texts" | tail -n 1)"
  expect_equal "$exe ProductVersion" "$version.0" "$(grep -A1 -x ProductVersion <<< "$texts" | tail -n 1)"
  expect_equal "$exe OriginalFilename" "$exe" "$(grep -A1 -x OriginalFilename <<< "$texts" | tail -n 1)"
done

cli=$("$emulator" "$root/quillmend-cli.exe" --version </dev/null)
expect_equal "quillmend-cli.exe --version" "quillmend-cli $version" "$cli"
program=$("$emulator" "$root/quillmend.exe" --version </dev/null)
expect_equal "quillmend.exe --version" "quillmend $version" "$program"

finish
