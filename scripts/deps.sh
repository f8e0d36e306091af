# Sourced by run.sh and test.sh: installs the Debian packages the build needs.
TRELLMAR_PACKAGES=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev libbenchmark-dev
  qt6-qpa-plugins dpkg-dev file desktop-file-utils appstream
  help2man lintian poppler-utils)

install_deps() {
  local missing=()
  for p in "${TRELLMAR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
