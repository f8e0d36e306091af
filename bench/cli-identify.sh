#!/usr/bin/env bash
# trellmar-cli identify as a bench runs it: a whole process against trellmar-sim on a pty,
# reached by a stable path. Wall time from start to exit and peak resident memory of each
# run, then the medians.
#   bench/cli-identify.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-21}
cli=$build/cli/trellmar-cli
sim=$build/sim/trellmar-sim
for f in "$cli" "$sim"; do
    [[ -x $f ]] || { echo "missing $f (build trellmar-cli and trellmar-sim)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian's time package)" >&2; exit 2; }
dir=$(mktemp -d)
slot=$dir/slot
"$sim" --link "$slot" >/dev/null 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 50); do [[ -e $slot ]] && break; sleep 0.1; done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
: >"$dir/ms"
: >"$dir/kb"
for i in $(seq "$runs"); do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$dir/rss" "$cli" identify --port "$slot" >/dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    kb=$(cat "$dir/rss")
    echo "run $i: $ms ms, $kb kB resident"
    echo "$ms" >>"$dir/ms"
    echo "$kb" >>"$dir/kb"
done
echo "median: $(median <"$dir/ms") ms, $(median <"$dir/kb") kB resident (trellmar-cli identify, $runs runs)"
