#!/usr/bin/env bash
# Redraws docs/main-window.png: trellmar --demo under Xvfb (it scans from the start), the trend left to run.
#   docs/make-screenshot.sh [TRELLMAR_BINARY]
# Needs xvfb, xdotool, x11-utils and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/trellmar}
[[ -x $binary ]] || { echo "no executable $binary: build first or pass the binary" >&2; exit 1; }

inner=$(mktemp)
trap 'rm -f "$inner" /tmp/trellmar-screen.png' EXIT
cat >"$inner" <<'INNER'
set -euo pipefail
"$1" --demo >/dev/null 2>&1 &
pid=$!
sleep 7
id=$(xdotool search --sync --class Trellmar | tail -1)
eval "$(xdotool getwindowgeometry --shell "$id")"
sleep 15
import -window root /tmp/trellmar-screen.png
convert /tmp/trellmar-screen.png -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/main-window.png
kill "$pid"
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$inner" "$binary"
echo "wrote docs/main-window.png"
