#!/usr/bin/env bash
# trellmar-cli read and write as whole processes against trellmar-sim on a pty, beside the
# time their bytes need on a 9600-baud line (1.04 ms a character, the simulator's 3 ms
# turnaround before each reply) and, for write, the controller's own wait: the next command
# no sooner than 500 ms after a parameter write was sent. Medians of RUNS runs.
#   bench/cli-wire.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-21}
cli=$build/cli/trellmar-cli
sim=$build/sim/trellmar-sim
for f in "$cli" "$sim"; do
    [[ -x $f ]] || { echo "missing $f (build trellmar-cli and trellmar-sim)" >&2; exit 2; }
done
dir=$(mktemp -d)
export TRELLMAR_LOCK_DIR=$dir XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data
slot=$dir/slot
"$sim" --link "$slot" >/dev/null 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do [[ -e $slot ]] && break; sleep 0.1; done
"$cli" read --port "$slot" -o "$dir/own.txt" --quiet

# Characters each way of every exchange, with the simulator's turnaround.
wire() { awk -v chars="$1" -v replies="$2" 'BEGIN { printf "%.1f", chars * 10000 / 9600 + replies * 3 }'; }
identify=$((2 + 18))        # "?" CR, the identity reply and its CR
request=$((3 + 130))        # "?P" CR, the parameter reply and its CR
write=$((120 + 3))          # the 119-character write and its CR, "OK" CR
read_wire=$(wire $((identify + request)) 2)
write_wire=$(wire $((identify + request + write + request)) 4)
# The controller's own wait: from the write's end on the line until 500 ms after it was sent.
settle=$(awk -v w="$(wire $write 1)" 'BEGIN { printf "%.1f", 500 - w }')
write_expected=$(awk -v a="$write_wire" -v b="$settle" 'BEGIN { printf "%.1f", a + b }')

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
measure() { # measure NAME ARGS...
    local name=$1
    shift
    : >"$dir/$name.ms"
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$cli" "$@" --port "$slot" >/dev/null
        end=$(date +%s%N)
        awk -v ns=$((end - start)) 'BEGIN { printf "%.1f\n", ns / 1e6 }' >>"$dir/$name.ms"
    done
    median <"$dir/$name.ms"
}
read_ms=$(measure read read)
write_ms=$(measure write write "$dir/own.txt")
echo "read:  median $read_ms ms; wire $read_wire ms; over the wire by $(awk -v a="$read_ms" -v b="$read_wire" 'BEGIN { printf "%.1f", a - b }') ms ($runs runs)"
echo "write: median $write_ms ms; wire $write_wire ms + the controller's own wait $settle ms = $write_expected ms;" \
     "over by $(awk -v a="$write_ms" -v b="$write_expected" 'BEGIN { printf "%.1f %%", (a - b) / b * 100 }') ($runs runs)"
