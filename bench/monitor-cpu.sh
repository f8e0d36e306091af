#!/usr/bin/env bash
# The whole program in Monitor mode against trellmar-sim: CPU share of one core and resident
# memory, for both processes. Needs xvfb-run, xdotool and bc.
#   bench/monitor-cpu.sh [BUILD_DIR] [SECONDS]     (SHOT=file.png keeps a screenshot of Monitor mode)
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-30}
[[ -z ${INSIDE_XVFB:-} ]] && exec env INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build" "$seconds"

link=$(mktemp -u /tmp/trellmar-bench-XXXXXX)
"$build/sim/trellmar-sim" --link "$link" >/dev/null &
sim=$!
sleep 1
[[ -n ${SHOT:-} ]] && import -window root "$SHOT"
"$build/trellmar" --port "$link" 2>/dev/null &
app=$!
trap 'kill $app $sim 2>/dev/null || true' EXIT
sleep 4
# The window is centred on the 1280x800 screen; Monitor sits at (2020, 6960) twips inside it.
read -r w h < <(echo "$((15180 / 15)) $((9570 / 15))")
xdotool mousemove $(((1280 - w) / 2 + 2020 / 15)) $(((800 - h) / 2 + 6960 / 15)) click 1
sleep 1
[[ -n ${SHOT:-} ]] && import -window root "$SHOT"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
a0=$(ticks $app); s0=$(ticks $sim)
sleep "$seconds"
a1=$(ticks $app); s1=$(ticks $sim)
hz=$(getconf CLK_TCK)
echo "trellmar:     $(echo "scale=2; 100 * ($a1 - $a0) / $hz / $seconds" | bc) % of a core, $(awk '/VmRSS/ {print $2, $3}' /proc/$app/status) resident"
echo "trellmar-sim: $(echo "scale=2; 100 * ($s1 - $s0) / $hz / $seconds" | bc) % of a core"
