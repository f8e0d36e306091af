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
expect usr/bin/trellmar-cli -rwxr-xr-x
expect usr/share/applications/io.github.trellmar.Trellmar.desktop -rw-r--r--
expect usr/share/metainfo/io.github.trellmar.Trellmar.metainfo.xml -rw-r--r--
expect usr/share/icons/hicolor/scalable/apps/io.github.trellmar.Trellmar.svg -rw-r--r--
expect usr/share/icons/hicolor/256x256/apps/io.github.trellmar.Trellmar.png -rw-r--r--
expect usr/lib/udev/rules.d/70-trellmar-serial.rules -rw-r--r--
expect usr/share/man/man1/trellmar.1.gz -rw-r--r--
expect usr/share/man/man1/trellmar-sim.1.gz -rw-r--r--
expect usr/share/man/man1/trellmar-cli.1.gz -rw-r--r--
expect usr/share/doc/trellmar/copyright -rw-r--r--
expect usr/share/doc/trellmar/changelog.gz -rw-r--r--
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

# The changelog's latest entry is this version's, and each manual page is the program's.
head=$(gzip -dc "$tmp/usr/share/doc/trellmar/changelog.gz" 2>/dev/null | head -n 1)
[[ $head == "trellmar ($(field Version)) "* ]] || fail "the changelog starts with '$head', not an entry for $(field Version)"
for program in trellmar trellmar-sim trellmar-cli; do
  page="$tmp/usr/share/man/man1/$program.1.gz"
  [[ -f $page ]] || continue
  # roff escapes every minus sign; without the backslashes the lines read as --help wrote them.
  text=$(gzip -dc "$page" | tr -d '\\')
  name=$(sed -n '/^\.SH NAME/{n;p;q}' <<<"$text")
  [[ $name == "$program - "* ]] || fail "$program.1 names '$name'"
  grep -qF -- '--version' <<<"$text" || fail "$program.1 lists no --version: not made from --help?"
done

# Debian's own checks: any error or warning fails the package. Informational notes (I:) are
# shown but pass; lintian's complaint about running as root is not about the package.
if command -v lintian >/dev/null; then
  report=$(lintian --display-info "$deb" 2>&1)
  echo "lintian:"
  [[ -n $report ]] && sed 's/^/  /' <<<"$report"
  findings=$(grep -E '^(E|W): ' <<<"$report")
  [[ -z $findings ]] || fail "lintian reports errors or warnings:
$findings"
else
  fail "lintian is not installed (scripts/deps.sh installs it)"
fi

if (( failures > 0 )); then
  echo "$failures problem(s) in $deb"
  exit 1
fi
echo "ok: $(basename "$deb"), $(wc -l <<<"$contents") entries, $(du -k "$deb" | cut -f1) KiB"
