#!/usr/bin/env bash
# Fetches the source of a library from Debian's source package and unpacks it (Debian's patches
# applied) into build/NAME-source. The Windows build compiles the libraries Debian has no mingw-w64
# build of from there (zstd, libsodium, ...). The version is the one of the installed -dev package,
# which the Linux build links, so that both targets run the same code; when the archive does not
# serve that exact Debian revision, the newest revision of the same upstream version it does serve
# is taken, and said. The source package is the one the -dev package was built from.
#
# apt runs with a private set-up of its own under build/NAME-apt (its own sources list, package
# lists, state and cache): the machine's apt configuration is read for nothing and changed in
# nothing. Safe to run again; nothing is fetched when the source is already there.
#   bash scripts/fetch-source.sh NAME DEV-PACKAGE [DESTINATION]   (default build/NAME-source)
#   e.g. bash scripts/fetch-source.sh zstd libzstd-dev
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
[ $# -ge 2 ] || { echo "usage: scripts/fetch-source.sh NAME DEV-PACKAGE [DESTINATION]" >&2; exit 2; }
name="$1"
dev="$2"
dest="${3:-$root/build/$name-source}"
apt_dir="$root/build/$name-apt"
say() { echo "fetch-source ($name): $*"; }

source_package="$(dpkg-query -W -f='${source:Package}' "$dev" 2>/dev/null || true)"
wanted="$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)"
[ -n "$wanted" ] && [ -n "$source_package" ] ||
  { say "$dev is not installed (run scripts/setup.sh)" >&2; exit 1; }
if [ -f "$dest/QUILLMEND-DEBIAN-VERSION" ]; then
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
candidates="$(apt-cache "${apt_opts[@]}" showsrc "$source_package" 2>/dev/null | sed -n 's/^Version: //p' |
              grep -F -- "$upstream-" | sort -u -r -V || true)"
rm -rf "$apt_dir/fetch" && mkdir -p "$apt_dir/fetch"
got=""
for version in "$wanted" $candidates; do
  if (cd "$apt_dir/fetch" && apt-get "${apt_opts[@]}" source --download-only "$source_package=$version" >/dev/null 2>&1); then
    got="$version"
    break
  fi
  rm -rf "$apt_dir/fetch" && mkdir -p "$apt_dir/fetch"
done
[ -n "$got" ] || { say "the archive serves no source of $source_package $upstream" >&2; exit 1; }
[ "$got" = "$wanted" ] ||
  say "the archive serves no source of $source_package $wanted; using $got (same upstream version)"

rm -rf "$dest.unpack" "$dest"
dpkg-source --no-check -x "$apt_dir/fetch/${source_package}"_*.dsc "$dest.unpack" >/dev/null
mv "$dest.unpack" "$dest"
echo "$got" > "$dest/QUILLMEND-DEBIAN-VERSION"
say "$source_package $got unpacked in $dest"
