#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks what it holds.
#   packaging/check-deb.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: check-deb.sh BUILD_DIR}
build=$(cd "$build" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Packages left over from an earlier version must not be the ones checked.
rm -f "$build"/trellmar_*.deb "$build"/trellmar-cli_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log"
  echo "FAIL: cpack failed"
  exit 1
fi
shopt -s nullglob
debs=("$build"/trellmar_*.deb)
clis=("$build"/trellmar-cli_*.deb)
if [[ ${#debs[@]} -ne 1 || ${#clis[@]} -ne 1 ]]; then
  cat "$build/cpack.log"
  echo "FAIL: expected one trellmar_*.deb and one trellmar-cli_*.deb in $build, found ${#debs[@]} and ${#clis[@]}"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# check_package DEB NAME: what every package of ours must be.
check_package() {
  local deb=$1 name=$2
  echo "package: $deb"
  info=$(dpkg-deb -I "$deb") || { fail "dpkg-deb -I cannot read $deb"; return; }
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ $(field Package) == "$name" ]] || fail "Package is '$(field Package)', expected $name"
  [[ $(field Version) =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || fail "$name: Version is '$(field Version)'"
  [[ -n $(field Maintainer) ]] || fail "$name: no Maintainer"
  [[ -n $(field Section) ]] || fail "$name: no Section"
  description=$(field Description)
  (( $(wc -l <<<"$description") > 1 )) || fail "$name: no extended description"
  [[ $description != *";"* ]] || fail "$name: the description holds a CMake list separator: $description"
  depends=$(field Depends)
  echo "Depends: $depends"
  # One package name a line: drop alternatives' separators, versions and architectures.
  names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ sub(/:.*/, "", $1); print $1 }')
  contents=$(dpkg-deb -c "$deb") || { fail "dpkg-deb -c cannot read $deb"; return; }
  stray=$(awk '$6 !~ /^\.\/usr\// && $6 != "./"' <<<"$contents")
  [[ -z $stray ]] || fail "$name: files outside /usr: $stray"
  expect usr/share/doc/$name/copyright -rw-r--r--
  expect usr/share/doc/$name/changelog.gz -rw-r--r--
  dpkg-deb -x "$deb" "$tmp"
  head=$(gzip -dc "$tmp/usr/share/doc/$name/changelog.gz" 2>/dev/null | head -n 1)
  [[ $head == "trellmar ($(field Version)) "* ]] || fail "$name: the changelog starts with '$head', not an entry for $(field Version)"
}
needs() { grep -qxF "$1" <<<"$names" || fail "Depends lacks $1"; }
needs_not() { ! grep -qxF "$1" <<<"$names" || fail "Depends has $1"; }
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
# A program of a package must be the stripped one that runs, with a manual page made from its --help.
program() {
  local program=$1 version=$2
  expect usr/bin/$program -rwxr-xr-x
  expect usr/share/man/man1/$program.1.gz -rw-r--r--
  said=$("$tmp/usr/bin/$program" --version 2>&1) || fail "$program --version failed: $said"
  [[ $said == "$program $version" ]] || fail "$program --version says '$said', package is $version"
  if command -v file >/dev/null && file "$tmp/usr/bin/$program" | grep -q 'not stripped'; then
    fail "usr/bin/$program is not stripped"
  fi
  page="$tmp/usr/share/man/man1/$program.1.gz"
  [[ -f $page ]] || return
  # roff escapes every minus sign; without the backslashes the lines read as --help wrote them.
  text=$(gzip -dc "$page" | tr -d '\\')
  name=$(sed -n '/^\.SH NAME/{n;p;q}' <<<"$text")
  [[ $name == "$program - "* ]] || fail "$program.1 names '$name'"
  grep -qF -- '--version' <<<"$text" || fail "$program.1 lists no --version: not made from --help?"
}

# The command line, for a bench PC with no display: no widget library and no window platform.
# Qt Gui draws the commissioning record, on the offscreen platform that comes with it.
check_package "${clis[0]}" trellmar-cli
version=$(dpkg-deb -f "${clis[0]}" Version)
for lib in libqt6serialport6 libqt6core6 libqt6gui6 libc6; do needs $lib; done
for lib in libqt6widgets6 qt6-qpa-plugins; do needs_not $lib; done
grep -Eq '[[:space:]]postinst([[:space:]]|$)' <<<"$info" || fail "trellmar-cli: no postinst in the control archive"
expect usr/lib/udev/rules.d/70-trellmar-serial.rules -rw-r--r--
expect usr/libexec/trellmar/trellmar-cli-record -rwxr-xr-x
program trellmar-cli "$version"
program trellmar-sim "$version"
grep -qF -- 'release' <<<"$(gzip -dc "$tmp/usr/share/man/man1/trellmar-cli.1.gz" | tr -d '\\')" || fail "trellmar-cli.1 says nothing of release"
grep -qF -- '129' <<<"$(gzip -dc "$tmp/usr/share/man/man1/trellmar-cli.1.gz")" || fail "trellmar-cli.1 lists no exit status 129"
cli_entries=$(wc -l <<<"$contents")

# The window program, which stands on the command line's package.
check_package "${debs[0]}" trellmar
for lib in libqt6serialport6 libqt6widgets6 libqt6core6 libc6 qt6-qpa-plugins trellmar-cli; do needs $lib; done
grep -qF "trellmar-cli (= $version)" <<<"$depends" || fail "trellmar does not depend on trellmar-cli of its own version"
expect usr/share/applications/io.github.trellmar.Trellmar.desktop -rw-r--r--
expect usr/share/metainfo/io.github.trellmar.Trellmar.metainfo.xml -rw-r--r--
expect usr/share/icons/hicolor/scalable/apps/io.github.trellmar.Trellmar.svg -rw-r--r--
expect usr/share/icons/hicolor/256x256/apps/io.github.trellmar.Trellmar.png -rw-r--r--
program trellmar "$version"
for other in usr/bin/trellmar-cli usr/bin/trellmar-sim; do
  [[ -z $(awk -v p="./$other" '$6 == p' <<<"$contents") ]] || fail "trellmar also holds $other"
done

# Debian's own checks: any error or warning fails the package. Informational notes (I:) are
# shown but pass; lintian's complaint about running as root is not about the package.
if command -v lintian >/dev/null; then
  report=$(lintian --display-info "${debs[0]}" "${clis[0]}" 2>&1)
  echo "lintian:"
  [[ -n $report ]] && sed 's/^/  /' <<<"$report"
  findings=$(grep -E '^(E|W): ' <<<"$report")
  [[ -z $findings ]] || fail "lintian reports errors or warnings:
$findings"
else
  fail "lintian is not installed (scripts/deps.sh installs it)"
fi

if (( failures > 0 )); then
  echo "$failures problem(s) in ${debs[0]} and ${clis[0]}"
  exit 1
fi
echo "ok: $(basename "${debs[0]}"), $(wc -l <<<"$contents") entries, $(du -k "${debs[0]}" | cut -f1) KiB;" \
  "$(basename "${clis[0]}"), $cli_entries entries, $(du -k "${clis[0]}" | cut -f1) KiB"
