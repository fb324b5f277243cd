#!/usr/bin/env bash
# Fetches the source of zstd, the library behind delta patches, from Debian's source package and
# unpacks it (Debian's patches applied) into build/zstd-source. The Windows build compiles it:
# Debian has no zstd for mingw-w64. The version is the one of the installed libzstd-dev, which the
# Linux build links, so that both targets compress with the same code; when the archive does not
# serve that exact Debian revision, the newest revision of the same upstream version it does serve
# is taken, and said.
#
# apt runs with a private set-up of its own under build/zstd-apt (its own sources list, package
# lists, state and cache): the machine's apt configuration is read for nothing and changed in
# nothing. Safe to run again; nothing is fetched when the source is already there.
#   bash scripts/fetch-zstd-source.sh [DESTINATION]        (default build/zstd-source)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
dest="${1:-$root/build/zstd-source}"
apt_dir="$root/build/zstd-apt"

wanted="$(dpkg-query -W -f='${Version}' libzstd-dev 2>/dev/null || true)"
[ -n "$wanted" ] || { echo "fetch-zstd-source: libzstd-dev is not installed (run scripts/setup.sh)" >&2; exit 1; }
if [ -f "$dest/QUILLMEND-DEBIAN-VERSION" ] && [ -f "$dest/lib/zstd.h" ]; then
  exit 0
fi

# The archive the machine already uses, taken from its own sources (deb822 or one-line form).
mirror="$(grep -hE '^[[:space:]]*(URIs:|deb[[:space:]])' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
          grep -oE 'https?://[^ ]+/debian/?( |$)' | tr -d ' ' | head -n 1 || true)"
mirror="${mirror:-http://deb.debian.org/debian}"
mirror="${mirror%/}"
security="${mirror%/debian}/debian-security"
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,etc/sources.list.d,etc/preferences.d,fetch}
: > "$apt_dir/status"
cat > "$apt_dir/etc/sources.list" <<EOF
deb-src [signed-by=$keyring] $mirror $suite main
deb-src [signed-by=$keyring] $mirror $suite-updates main
deb-src [signed-by=$keyring] $security $suite-security main
EOF
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
  -o "Dir::Etc::Preferences=$apt_dir/etc/preferences"
  -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
  -o "Dir::State=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::status=$apt_dir/status"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
  -q
)
apt-get "${apt_opts[@]}" update >/dev/null

# The exact revision first, then the other revisions of the same upstream version, newest first.
upstream="${wanted%-*}"
candidates="$(apt-cache "${apt_opts[@]}" showsrc libzstd 2>/dev/null | sed -n 's/^Version: //p' |
              grep -F -- "$upstream-" | sort -u -r -V || true)"
rm -rf "$apt_dir/fetch" && mkdir -p "$apt_dir/fetch"
got=""
for version in "$wanted" $candidates; do
  if (cd "$apt_dir/fetch" && apt-get "${apt_opts[@]}" source --download-only "libzstd=$version" >/dev/null 2>&1); then
    got="$version"
    break
  fi
  rm -rf "$apt_dir/fetch" && mkdir -p "$apt_dir/fetch"
done
[ -n "$got" ] || { echo "fetch-zstd-source: the archive serves no source of zstd $upstream" >&2; exit 1; }
[ "$got" = "$wanted" ] ||
  echo "fetch-zstd-source: the archive serves no source of libzstd $wanted; using $got (same upstream version)"

rm -rf "$dest.unpack" "$dest"
dpkg-source --no-check -x "$apt_dir/fetch"/libzstd_*.dsc "$dest.unpack" >/dev/null
mv "$dest.unpack" "$dest"
echo "$got" > "$dest/QUILLMEND-DEBIAN-VERSION"
echo "fetch-zstd-source: zstd $got unpacked in $dest"
