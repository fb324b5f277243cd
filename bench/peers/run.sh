#!/usr/bin/env bash
# Quillmend's patches side by side with the delta tools updates are shipped with, in one run on the
# same data: xdelta3, zstd --patch-from and bsdiff (Debian's packages, installed here when missing;
# bsdiff only where its suffix sort fits in half the free memory), the first two at their default
# settings and at their strong ones (xdelta3 -9; zstd -19 --long=31 --patch-from, run once, as
# bsdiff is). Two catalog pairs from bench/apply's data writer: 1024 entries of 256 KiB (256 MiB),
# and one entry of 1 GiB; in each new catalog every tenth entry (or the only one) differs from the
# old one in one byte. Then two pairs of real releases: tzdata 2026b-0+deb12u1 -> 2026f-0+deb12u1
# and libreoffice-core 4:7.4.7-1+deb12u13 -> +deb12u14, fetched with apt-get download and packed.
#
# For each tool: the patch's size; create time, best of three, over the time of reading both
# catalogs (cat OLD NEW > /dev/null); apply time over a durable replace done by hand (copy the new
# catalog beside the old one, fsync the copy, rename it over the old, fsync the folder); and peak
# memory (maximum resident set, from /usr/bin/time -v) of create and apply. Every applied catalog
# is compared with the new one. Linux; where the Windows program is built, it runs too, under
# wine, once each: its delta patch must be the Linux one byte for byte.
# Where the old catalog is larger than 64 MiB, create --delta runs once more with --memory 256,
# which makes it match in windows of the old catalog: the line shows what that costs.
#   bash bench/peers/run.sh [small|large|debian|tzdata|libreoffice|all]
#   (BUILD_DIR=... to use another build folder; KEEP=DIR keeps the packed release catalogs in DIR
#   and uses them from there on the next run instead of fetching them again)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset linux >/dev/null
  BUILD_DIR="$PWD/build/linux"
fi
cmake --build "$BUILD_DIR" --target quillmend-cli bench_apply_data >/dev/null
bin="$BUILD_DIR/bin"

missing=()
command -v xdelta3 >/dev/null || missing+=(xdelta3)
command -v bsdiff >/dev/null || missing+=(bsdiff)
command -v zstd >/dev/null || missing+=(zstd)
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q "${missing[@]}" >/dev/null
fi

# The Windows program, when it is built and wine is there (a prefix of its own unless WINEPREFIX
# is set).
windows_cli="${WINDOWS_CLI:-$PWD/build/windows/bin/quillmend-cli.exe}"
if [ -f "$windows_cli" ] && command -v wine >/dev/null; then
  export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/build/bench-wine}"
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null || true
else
  windows_cli=""
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"; [ -z "$windows_cli" ] || wineserver -k 2>/dev/null || true' EXIT

# measure CMD...: "SECONDS PEAK_KIB" of one run, output discarded; the peak is the maximum
# resident set size that /usr/bin/time -v reports.
measure() {
  local report="$work/time.txt"
  python3 -c '
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[2:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(f"{time.perf_counter() - t:.3f}")' "$report" /usr/bin/time -v -o "$report" "$@" |
    tr '\n' ' '
  awk -F': ' '/Maximum resident set size/ {print $2}' "$report"
}
# best3 CMD...: the best time of three runs and the largest peak; PREPARE (a command) runs before each.
best3() {
  local best="" peak=0 t m
  for _ in 1 2 3; do
    eval "$PREPARE"
    read -r t m <<< "$(measure "$@")"
    best=$(python3 -c "print(min(float('${best:-1e9}'), $t))")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best $peak"
}

# One generated pair: NAME ENTRIES ENTRY_KIB
run_pair() {
  local dir="$work/$1"
  mkdir -p "$dir/game"
  "$bin/bench_apply_data" "$dir" "$2" "$3" one-byte
  rm -f "$dir/game/update.pat"
  mv "$dir/game/DATA.CAT" "$dir/old.cat"
  compare_pair "$1" "$2 entries, every tenth (or the only one) changed by one byte"
}

# One pair of releases of a Debian package, fetched with apt-get download at the exact versions
# and packed with quillmend-cli pack, after removing the links that lead nowhere or out of the
# package: NAME PACKAGE OLD_VERSION NEW_VERSION
run_debian_pair() {
  local dir="$work/$1" side version
  mkdir -p "$dir/game" "$dir/debs"
  if [ -n "${KEEP:-}" ] && [ -f "$KEEP/$1/old.cat" ] && [ -f "$KEEP/$1/new.cat" ]; then
    cp "$KEEP/$1/old.cat" "$KEEP/$1/new.cat" "$dir/"
  else
    fetch_debian_pair "$@"
  fi
  rm -rf "$dir/debs"
  compare_pair "$1" "$2 $3 -> $4, packed ($("$bin/quillmend-cli" list "$dir/new.cat" | wc -l) entries)"
}

# Fetches and packs the two releases of run_debian_pair into $work/NAME/old.cat and new.cat (and
# copies them to $KEEP/NAME when KEEP is set): NAME PACKAGE OLD_VERSION NEW_VERSION
fetch_debian_pair() {
  local dir="$work/$1" side version
  for side in old new; do
    version=$3; [ "$side" = new ] && version=$4
    (cd "$dir/debs" && apt-get download -q "$2=$version" >/dev/null)
    mkdir -p "$dir/$side"
    dpkg-deb -x "$dir"/debs/"$2"_*"${version#*:}"_*.deb "$dir/$side"
    find "$dir/$side" -type l | while read -r link; do
      target="$(realpath -m "$link")"
      case "$target" in "$dir/$side"/*) [ -e "$target" ] || rm -f "$link" ;; *) rm -f "$link" ;; esac
    done
    "$bin/quillmend-cli" pack "$dir/$side" "$dir/$side.cat" >/dev/null
    rm -rf "$dir/$side"
  done
  if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP/$1"
    cp "$dir/old.cat" "$dir/new.cat" "$KEEP/$1/"
  fi
}

# The tools on one pair: NAME DESCRIPTION, with $work/NAME/old.cat and new.cat in place.
compare_pair() {
  local name=$1 dir="$work/$1"
  local old="$dir/old.cat" new="$dir/new.cat" game="$dir/game/DATA.CAT"
  cp "$old" "$game"
  local old_size new_size
  old_size=$(stat -c %s "$old"); new_size=$(stat -c %s "$new")
  echo "== $name: old catalog $old_size bytes, new $new_size bytes, $2"

  PREPARE="sync"
  read -r read_s _ <<< "$(best3 sh -c "cat '$old' '$new' > /dev/null")"
  PREPARE="cp '$old' '$game'; sync"
  read -r replace_s _ <<< "$(best3 sh -c "cp '$new' '$dir/game/DATA.NEW' && sync '$dir/game/DATA.NEW' &&
                                           mv '$dir/game/DATA.NEW' '$game' && sync '$dir/game'")"
  cmp -s "$game" "$new" || { echo "the replace by hand went wrong"; exit 1; }
  echo "reading both catalogs ${read_s}s; durable replace by hand ${replace_s}s"

  local long=()
  [ "$old_size" -gt $((128 << 20)) ] && long=(--long=31)
  # name | create command | apply command (writes $dir/out.cat or replaces $game)
  local tools=(
    "quillmend create|$bin/quillmend-cli create $game $new $dir/game/plain.pat --force|$bin/quillmend-cli apply $dir/game/plain.pat|$dir/game/plain.pat"
    "quillmend create --delta|$bin/quillmend-cli create $game $new $dir/game/delta.pat --delta --force|$bin/quillmend-cli apply $dir/game/delta.pat|$dir/game/delta.pat"
    "xdelta3|xdelta3 -e -f -s $game $new $dir/p.vcdiff|xdelta3 -d -f -s $game $dir/p.vcdiff $dir/out.cat|$dir/p.vcdiff"
    "zstd --patch-from|zstd -q -f ${long[*]} --patch-from=$game $new -o $dir/p.zst|zstd -q -d -f ${long[*]} --patch-from=$game $dir/p.zst -o $dir/out.cat|$dir/p.zst"
    "xdelta3 -9|xdelta3 -9 -e -f -s $game $new $dir/p.vcdiff|xdelta3 -d -f -s $game $dir/p.vcdiff $dir/out.cat|$dir/p.vcdiff"
    "zstd -19 --long=31|zstd -q -f -19 --long=31 -T0 --patch-from=$game $new -o $dir/p.zst|zstd -q -d -f --long=31 --patch-from=$game $dir/p.zst -o $dir/out.cat|$dir/p.zst"
  )
  if [ "$old_size" -gt $((64 << 20)) ]; then
    tools+=("create --delta --memory 256|$bin/quillmend-cli create $game $new $dir/game/windowed.pat --delta --memory 256 --force|$bin/quillmend-cli apply $dir/game/windowed.pat|$dir/game/windowed.pat")
  fi
  local available
  available=$(( $(awk '/MemAvailable/ {print $2}' /proc/meminfo) * 1024 ))
  if [ $((17 * old_size + new_size)) -lt $((available / 2)) ]; then
    tools+=("bsdiff|bsdiff $game $new $dir/p.bsdiff|bspatch $game $dir/out.cat $dir/p.bsdiff|$dir/p.bsdiff")
  else
    echo "bsdiff: left out (its suffix sort needs about $((17 * old_size >> 20)) MiB)"
  fi

  printf '%-26s %12s %9s %8s %9s %9s %8s %9s\n' tool "patch bytes" create "/read" "peak MiB" apply "/replace" "peak MiB"
  local entry tool create apply patch c_s c_m a_s a_m rounds
  for entry in "${tools[@]}"; do
    IFS='|' read -r tool create apply patch <<< "$entry"
    PREPARE="cp '$old' '$game'; rm -f '$dir/out.cat'; sync"
    if [ "$tool" = bsdiff ] || [ "$tool" = "zstd -19 --long=31" ] || [ "$tool" = "create --delta --memory 256" ]; then
      # minutes a run: once
      eval "$PREPARE"; read -r c_s c_m <<< "$(measure $create)"
    else
      read -r c_s c_m <<< "$(best3 $create)"
    fi
    PREPARE="cp '$old' '$game'; rm -f '$dir/out.cat'; sync"
    read -r a_s a_m <<< "$(best3 $apply)"
    local result="$dir/out.cat"
    [ -e "$result" ] || result="$game"
    cmp -s "$result" "$new" || { echo "$tool: the applied catalog differs from the new one"; exit 1; }
    python3 -c "
print(f'{\"$tool\":<26} {$(stat -c %s "$patch"):>12} {$c_s:>8.3f}s {$c_s / $read_s:>8.2f} {$c_m / 1024:>9.1f} {$a_s:>8.3f}s {$a_s / $replace_s:>8.2f} {$a_m / 1024:>8.1f}')"
    [ "$tool" = "quillmend create --delta" ] && cp "$patch" "$dir/linux-delta.pat"
    rm -f "$patch"
  done
  [ -z "$windows_cli" ] || run_windows "$dir" "$old" "$new" "$read_s" "$replace_s"
  rm -rf "$dir"
}

# The 32-bit Windows program under wine, once each: its delta patch must be the Linux one byte for
# byte, and its peak memory (wine's own included) within the same bound.
#   run_windows DIR OLD NEW READ_SECONDS REPLACE_SECONDS
run_windows() {
  local dir=$1 old=$2 new=$3 c_s c_m a_s a_m
  cp "$old" "$dir/game/DATA.CAT"; sync
  read -r c_s c_m <<< "$(measure sh -c "cd '$dir' && exec wine '$windows_cli' create game/DATA.CAT new.cat game/win.pat --delta")"
  cmp -s "$dir/game/win.pat" "$dir/linux-delta.pat" ||
    { echo "the Windows program's delta patch differs from the Linux one"; exit 1; }
  read -r a_s a_m <<< "$(measure sh -c "cd '$dir' && exec wine '$windows_cli' apply game/win.pat")"
  cmp -s "$dir/game/DATA.CAT" "$new" || { echo "the Windows program rebuilt another catalog"; exit 1; }
  python3 -c "
print(f'{\"create --delta, Windows\":<26} {$(stat -c %s "$dir/game/win.pat"):>12} {$c_s:>8.3f}s {$c_s / $4:>8.2f} {$c_m / 1024:>9.1f} {$a_s:>8.3f}s {$a_s / $5:>8.2f} {$a_m / 1024:>8.1f}')"
}

case "${1:-all}" in
  small) run_pair small 1024 256 ;;
  large) run_pair large 1 1048576 ;;
  debian)
    run_debian_pair tzdata tzdata 2026b-0+deb12u1 2026f-0+deb12u1
    run_debian_pair libreoffice libreoffice-core 4:7.4.7-1+deb12u13 4:7.4.7-1+deb12u14 ;;
  tzdata) run_debian_pair tzdata tzdata 2026b-0+deb12u1 2026f-0+deb12u1 ;;
  libreoffice) run_debian_pair libreoffice libreoffice-core 4:7.4.7-1+deb12u13 4:7.4.7-1+deb12u14 ;;
  *)
    run_pair small 1024 256; run_pair large 1 1048576
    run_debian_pair tzdata tzdata 2026b-0+deb12u1 2026f-0+deb12u1
    run_debian_pair libreoffice libreoffice-core 4:7.4.7-1+deb12u13 4:7.4.7-1+deb12u14 ;;
esac
