#!/usr/bin/env bash
# The whole program polling trellmar-sim, against the reference poller (bench/ref_poller.cpp)
# doing the same visible work beside it in the same run, each with a simulator of its own:
# CPU share of one core of each, their ratio, and trellmar's resident memory. Absolute shares
# move with whatever else the machine runs; the ratio is the figure to hold. Prints one line a
# run and the medians. Needs xvfb-run, xdotool and bc.
#   bench/monitor-cpu.sh [BUILD_DIR] [SECONDS] [RUNS]
#   MODE=monitor|scan|remote|idle (default monitor): which button trellmar is started with;
#        idle is connected with nothing polled.
#   TRELLMAR=path: measure another trellmar build (default BUILD_DIR/trellmar).
#   SHOT=prefix: keep a screenshot of each program in its mode (prefix-trellmar.png, prefix-ref.png).
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-30}
runs=${3:-3}
mode=${MODE:-monitor}
app_bin=$(realpath "${TRELLMAR:-$build/trellmar}")
ref_bin=$build/bench/trellmar-ref-poller
sim_bin=$build/sim/trellmar-sim
case $mode in monitor | scan | remote | idle) ;; *) echo "MODE: monitor, scan, remote or idle" >&2; exit 2 ;; esac
for f in "$app_bin" "$ref_bin" "$sim_bin"; do
    [[ -x $f ]] || { echo "missing $f (build trellmar, trellmar-sim and trellmar-ref-poller)" >&2; exit 2; }
done
# Two screens, one program on each, so neither window covers the other.
[[ -z ${INSIDE_XVFB:-} ]] && exec env INSIDE_XVFB=1 xvfb-run -a \
    -s "-screen 0 1280x800x24 -screen 1 1280x800x24" "$0" "$@"
screen0=${DISPLAY%.*}.0
screen1=${DISPLAY%.*}.1

pids=()
stop_all() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}
trap stop_all EXIT

# Window-relative twips to a click on the window, centred on the 1280x800 screen.
click() {
    local w=$((15180 / 15)) h=$((9570 / 15))
    DISPLAY=$screen0 xdotool mousemove $(((1280 - w) / 2 + $1 / 15)) $(((800 - h) / 2 + $2 / 15)) click 1
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
share() { echo "scale=3; 100 * $1 / $(getconf CLK_TCK) / $seconds" | bc; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

results=$(mktemp)
echo "mode $mode, $seconds s a run, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
    link_app=$(mktemp -u /tmp/trellmar-bench-XXXXXX)
    link_ref=$(mktemp -u /tmp/trellmar-bench-XXXXXX)
    "$sim_bin" --link "$link_app" >/dev/null &
    pids+=($!); sim_app=$!
    "$sim_bin" --link "$link_ref" >/dev/null &
    pids+=($!)
    sleep 1
    DISPLAY=$screen0 "$app_bin" --port "$link_app" 2>/dev/null &
    pids+=($!); app=$!
    sleep 4
    case $mode in
    monitor) click 2020 6960 ;; # cmdMonitor
    scan) click 8160 8370 ;;    # cmdRun
    remote)
        click 3720 5640 # cmdRemoteControl, then the "Remote Control Mode ON" box
        sleep 1
        DISPLAY=$screen0 xdotool key Return
        ;;
    esac
    DISPLAY=$screen1 "$ref_bin" --port "$link_ref" --mode "$mode" 2>/dev/null &
    pids+=($!); ref=$!
    sleep 2
    if [[ -n ${SHOT:-} && $run == 1 ]]; then
        DISPLAY=$screen0 import -window root "$SHOT-trellmar.png"
        DISPLAY=$screen1 import -window root "$SHOT-ref.png"
    fi
    a0=$(ticks $app); r0=$(ticks $ref); s0=$(ticks $sim_app)
    sleep "$seconds"
    a1=$(ticks $app); r1=$(ticks $ref); s1=$(ticks $sim_app)
    rss=$(awk '/VmRSS/ {print $2}' /proc/$app/status)
    a=$(share $((a1 - a0))); r=$(share $((r1 - r0))); s=$(share $((s1 - s0)))
    ratio=$( ((r1 > r0)) && printf "%.2f" "$(echo "scale=3; ($a1 - $a0) / ($r1 - $r0)" | bc)" || echo "-")
    printf 'run %d: trellmar %6.2f %%   reference %6.2f %%   ratio %5s   trellmar resident %d MB   its simulator %.2f %%\n' \
        "$run" "$a" "$r" "$ratio" $((rss / 1024)) "$s"
    echo "$a $r $ratio $rss" >>"$results"
    stop_all
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'median of %d: trellmar %.2f %% of a core, reference %.2f %%, ratio %s, trellmar resident %d MB\n' "$runs" \
    "$(cut -d' ' -f1 "$results" | median)" "$(cut -d' ' -f2 "$results" | median)" \
    "$(cut -d' ' -f3 "$results" | grep -v - | median)" $(($(cut -d' ' -f4 "$results" | median) / 1024))
rm -f "$results"
