# Checks shared by the package tests. Each failed check prints what differed and counts; the test
# fails at the end when any did.
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

# expect_contains WHAT TEXT PART
expect_contains() {
  case "$2" in *"$3"*) ;; *) fail "$1: [$3] not in [$2]" ;; esac
}

# expect_listed LISTING PATH...: each path is a line of the listing.
expect_listed() {
  local listing="$1" path
  shift
  for path in "$@"; do
    grep -qxF -- "$path" <<< "$listing" || fail "the package has no $path"
  done
}

# make_package BUILD OUT: runs CPack on the build into OUT and prints the package's path.
make_package() {
  cpack --config "$1/CPackConfig.cmake" -B "$2" >"$2.log" 2>&1 || { cat "$2.log" >&2; return 1; }
  local made
  for made in "$2"/*.deb "$2"/*.zip; do
    if [ -e "$made" ]; then echo "$made"; fi
  done
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
