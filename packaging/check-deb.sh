#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks what it holds.
#   packaging/check-deb.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: check-deb.sh BUILD_DIR}
build=$(cd "$build" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A package left over from an earlier version must not be the one checked.
rm -f "$build"/trellmar_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log"
  echo "FAIL: cpack failed"
  exit 1
fi
shopt -s nullglob
debs=("$build"/trellmar_*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
  cat "$build/cpack.log"
  echo "FAIL: expected one trellmar_*.deb in $build, found ${#debs[@]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

info=$(dpkg-deb -I "$deb") || { echo "FAIL: dpkg-deb -I cannot read $deb"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == trellmar ]] || fail "Package is '$(field Package)'"
[[ $(field Version) =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || fail "Version is '$(field Version)'"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Section) ]] || fail "no Section"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# One package name a line: drop alternatives' separators, versions and architectures.
names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ sub(/:.*/, "", $1); print $1 }')
for lib in libqt6serialport6 libqt6widgets6 libqt6core6 libc6 qt6-qpa-plugins; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib"
done
grep -Eq '[[:space:]]postinst([[:space:]]|$)' <<<"$info" || fail "no postinst in the control archive"
description=$(field Description)
(( $(wc -l <<<"$description") > 1 )) || fail "no extended description"
[[ $description != *";"* ]] || fail "the description holds a CMake list separator: $description"

contents=$(dpkg-deb -c "$deb") || { echo "FAIL: dpkg-deb -c cannot read $deb"; exit 1; }
expect() {
  # dpkg-deb -c lists paths as ./usr/...; the mode is the first column.
  local path=$1 mode=${2:-}
  local line
  line=$(awk -v p="./$path" '$6 == p' <<<"$contents")
  if [[ -z $line ]]; then
    fail "missing $path"
  elif [[ -n $mode && ${line:0:10} != "$mode" ]]; then
    fail "$path has mode ${line:0:10}, expected $mode"
  fi
}
expect usr/bin/trellmar -rwxr-xr-x
expect usr/bin/trellmar-sim -rwxr-xr-x
expect usr/share/applications/io.github.trellmar.Trellmar.desktop -rw-r--r--
expect usr/share/metainfo/io.github.trellmar.Trellmar.metainfo.xml -rw-r--r--
expect usr/share/icons/hicolor/scalable/apps/io.github.trellmar.Trellmar.svg -rw-r--r--
expect usr/share/icons/hicolor/256x256/apps/io.github.trellmar.Trellmar.png -rw-r--r--
expect usr/lib/udev/rules.d/70-trellmar-serial.rules -rw-r--r--
stray=$(awk '$6 !~ /^\.\/usr\// && $6 != "./"' <<<"$contents")
[[ -z $stray ]] || fail "files outside /usr: $stray"

# The installed binary must be the stripped one that runs: unpack it and ask its version.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
version=$("$tmp/usr/bin/trellmar" --version 2>&1) || fail "trellmar --version failed: $version"
[[ $version == "trellmar $(field Version)" ]] || fail "trellmar --version says '$version', package is $(field Version)"
if command -v file >/dev/null && file "$tmp/usr/bin/trellmar" | grep -q 'not stripped'; then
  fail "usr/bin/trellmar is not stripped"
fi

if (( failures > 0 )); then
  echo "$failures problem(s) in $deb"
  exit 1
fi
echo "ok: $(basename "$deb"), $(wc -l <<<"$contents") entries, $(du -k "$deb" | cut -f1) KiB"
