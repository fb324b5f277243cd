#!/usr/bin/env bash
# Times applying a patch to a catalog of about 1 GiB (1100 entries, 10 % changed), the plain
# patch, the verified one (the same patch with its trailer, as create writes it) and the signed one
# (verified, then signed; applied with its key trusted, so that the signature is checked), against a
# durable replace done by hand: copy the new catalog, force the copy to storage and rename it
# over a copy of the old catalog, forcing the folder too, as applying does. Also the plain copy
# with cp, in the same run on the same data, and the program's peak memory. Linux.
#   bash bench/apply/run.sh [ENTRIES [ENTRY_KIB]]     (BUILD_DIR=... to use another build folder)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BUILD_DIR:-}" ]; then
  cmake --preset linux >/dev/null
  BUILD_DIR="$PWD/build/linux"
fi
cmake --build "$BUILD_DIR" --target quillmend quillmend-cli bench_apply_data >/dev/null
bin="$BUILD_DIR/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game" "$work/start" "$work/start-signed" "$work/hand"
"$bin/bench_apply_data" "$work" "${1:-1100}" "${2:-1000}"
cp "$work/game/DATA.CAT" "$work/old.cat"
# The plain patch, and the verified one as create writes it.
"$bin/quillmend-cli" create "$work/game/DATA.CAT" "$work/new.cat" "$work/game/update.pat" --no-verify >/dev/null
"$bin/quillmend-cli" create "$work/game/DATA.CAT" "$work/new.cat" "$work/game/verified.pat" >/dev/null
cmp -s <(head -c "$(stat -c %s "$work/game/update.pat")" "$work/game/verified.pat") "$work/game/update.pat" ||
  { echo "the verified patch does not begin with the plain one"; exit 1; }
# The signed patch; the program trusts its key when started in start-signed.
"$bin/quillmend-cli" keygen "$work/release.key" "$work/release.pub" >/dev/null
"$bin/quillmend-cli" create "$work/game/DATA.CAT" "$work/new.cat" "$work/game/signed.pat" --sign "$work/release.key" >/dev/null
printf '[Quillmend]\r\nTrustedKey=%s\r\n' "$(sed -n 's/^key: //p' "$work/release.pub")" > "$work/start-signed/Quillmend.ini"
echo "old catalog $(stat -c %s "$work/old.cat") bytes, new $(stat -c %s "$work/new.cat"), patch $(stat -c %s "$work/game/update.pat") (verified $(stat -c %s "$work/game/verified.pat"), signed $(stat -c %s "$work/game/signed.pat"))"

seconds() { python3 -c 'import sys,time,subprocess; t=time.perf_counter(); subprocess.run(sys.argv[1:], check=True); print(f"{time.perf_counter()-t:.3f}")' "$@"; }
best() { python3 -c "print(min(float('${1:-1e9}'), float('$2')))"; }
# Applies one patch to a fresh copy of the old catalog and prints the seconds it took; the
# program starts in the folder $2 (default start).
apply() {
  cp "$work/old.cat" "$work/game/DATA.CAT"
  sync
  local t
  t=$(cd "$work/${2:-start}" && seconds "$bin/quillmend" "$work/game/$1")
  cmp -s "$work/game/DATA.CAT" "$work/new.cat" || { echo "rebuilt catalog differs from the new one" >&2; exit 1; }
  echo "$t"
}
best_plain=""; best_verified=""; best_signed=""; best_check=""; best_copy=""; best_durable=""
for round in 1 2 3; do
  p=$(apply update.pat)
  v=$(apply verified.pat)
  g=$(apply signed.pat start-signed)
  sync
  c=$(seconds cp "$work/new.cat" "$work/copy.cat")
  rm -f "$work/copy.cat"
  cp "$work/old.cat" "$work/hand/DATA.CAT"
  sync
  d=$(seconds sh -c "cp '$work/new.cat' '$work/hand/DATA.TMP' && sync '$work/hand/DATA.TMP' &&
                     mv '$work/hand/DATA.TMP' '$work/hand/DATA.CAT' && sync '$work/hand'")
  # The signature check alone, as applying makes it before anything else.
  k=$(seconds sh -c "'$bin/quillmend-cli' verify '$work/game/signed.pat' --key '$work/release.pub' >/dev/null")
  echo "round $round: apply ${p}s, verified ${v}s, signed ${g}s (its check alone ${k}s), cp ${c}s, durable replace by hand ${d}s"
  best_check=$(best "$best_check" "$k")
  best_plain=$(best "$best_plain" "$p"); best_verified=$(best "$best_verified" "$v"); best_signed=$(best "$best_signed" "$g")
  best_copy=$(best "$best_copy" "$c"); best_durable=$(best "$best_durable" "$d")
done
peak() {
  cp "$work/old.cat" "$work/game/DATA.CAT"
  sync
  (cd "$work/start" && /usr/bin/time -f %M "$bin/quillmend" "$work/game/$1" 2>&1 >/dev/null | tail -1)
}
peak_plain=$(peak update.pat)
peak_verified=$(peak verified.pat)
python3 - "$best_plain" "$best_verified" "$best_copy" "$best_durable" "$peak_plain" "$peak_verified" "$best_signed" "$best_check" <<'PY'
import sys
p, v, c, d, mp, mv, g, k = map(float, sys.argv[1:])
print(f"best apply {p:.3f}s, verified {v:.3f}s; durable replace by hand {d:.3f}s (ratio {p / d:.2f}, verified "
      f"{v / d:.2f}); cp {c:.3f}s (ratio {p / c:.2f}, verified {v / c:.2f}); peak memory {mp / 1024:.1f} MiB, "
      f"verified {mv / 1024:.1f} MiB")
print(f"signed and checked {g:.3f}s: {100 * (g - v) / v:+.1f} % over verified; the check alone (verify, a process "
      f"of its own) {k:.3f}s, {100 * k / v:.1f} % of the verified apply")
PY
