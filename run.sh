#!/usr/bin/env bash
# Installs what is missing, builds and starts Trellmar against the simulated controller.
# Extra arguments go to trellmar (for example: ./run.sh --port /dev/ttyUSB0 to use a real device).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
install_deps

cmake -S . -B build -G Ninja
cmake --build build
if [[ $# -gt 0 ]]; then
  exec build/trellmar "$@"
fi
exec build/trellmar --demo
