#!/usr/bin/env bash
# A production bench of three slots, run against three trellmar-sim units that each have a
# calibration of their own: a golden settings file (plain JSON, no calibration keys) is written
# into all three at once with --settings-only, then compared, then each unit is read back. Every
# JSON and JUnit file the bench collects is checked to say exactly what happened on its unit,
# and each unit is checked to have kept its calibration.
#   bench/three-slots.sh [BUILD_DIR] [OUT_DIR]
# Needs jq and xmllint. Exit status 0 when every check holds.
set -uo pipefail
build=$(realpath "${1:-build}")
out=${2:-$(mktemp -d)}
mkdir -p "$out"
out=$(realpath "$out")
cli=$build/cli/trellmar-cli
sim=$build/sim/trellmar-sim
for f in "$cli" "$sim"; do
    [[ -x $f ]] || { echo "missing $f (build trellmar-cli and trellmar-sim)" >&2; exit 2; }
done
for tool in jq xmllint; do
    command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
# Locks, settings and recovered recordings of this run stay in its own folder.
export TRELLMAR_LOCK_DIR=$out/locks XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data
mkdir -p "$TRELLMAR_LOCK_DIR"

failures=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then echo "  ok    $what"; else echo "  FAIL  $what"; failures=$((failures + 1)); fi
}

serials=(B001 B002 B003)
zeros=(804 808 812)
spans=(3990 3980 3970)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
trap cleanup EXIT
start_sim() { # start_sim LINK ARGS...
    local link=$1
    shift
    "$sim" --link "$link" "$@" >"$link.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [[ -e $link ]] && return 0; sleep 0.1; done
    echo "trellmar-sim did not start: $(cat "$link.log")" >&2
    exit 2
}
for i in 0 1 2; do
    start_sim "$out/slot-$((i + 1))" --serial "${serials[i]}" --word "SPZero=${zeros[i]}" --word "SPSpan=${spans[i]}" \
        --word "PVZero=$((800 + i))" --word "Cout50=$((9901 + i))"
done
# The golden unit: settings as the line wants them, calibration of its own.
start_sim "$out/golden-unit" --serial G000 --word PulseDelay=77 --word PressurePumpOn=65 --word CoarseControlUp=35 \
    --word SPZero=800 --word SPSpan=4000

echo "golden settings from unit G000"
"$cli" read --port "$out/golden-unit" --json >"$out/golden-read.json"
check "read of the golden unit exits 0" test "$(jq .exit_code "$out/golden-read.json")" = 0
calibration='["SPZero","SPSpan","PVZero","PVSpan","LVZero","LVSpan","CoutZero","CoutSpan","Cout25","Cout50","Cout75","PRZero","PRSpan"]'
# Plain JSON of key -> number as read --json gives it (the access code hidden), without any calibration key.
jq --argjson cal "$calibration" '.parameters | with_entries(select(.key as $k | $cal | index($k) | not))
    + {ModelNo: "EH40-1200", SerialNo: "G000"}' "$out/golden-read.json" >"$out/golden.json"
check "the golden file holds no calibration key" test "$(jq --argjson cal "$calibration" '[keys[] | select(. as $k | $cal | index($k))] | length' "$out/golden.json")" = 0
settings=$(jq -c '[to_entries[] | select(.key != "ModelNo" and .key != "SerialNo" and .key != "pswd")] | from_entries' "$out/golden.json")

run_slots() { # run_slots NAME ARGS...: the command on the three slots at once
    local name=$1
    shift
    local jobs=()
    for i in 0 1 2; do
        "$cli" "$@" --port "$out/slot-$((i + 1))" --json --junit "$out/$name-${serials[i]}.xml" \
            >"$out/$name-${serials[i]}.json" 2>"$out/$name-${serials[i]}.err" &
        jobs+=($!)
    done
    for i in 0 1 2; do
        wait "${jobs[i]}"
        echo $? >"$out/$name-${serials[i]}.rc"
    done
}

start=$(date +%s%N)
run_slots write write "$out/golden.json" --settings-only
echo "write on three slots at once: $(( ($(date +%s%N) - start) / 1000000 )) ms"
run_slots compare compare "$out/golden.json" --settings-only

for i in 0 1 2; do
    s=${serials[i]}
    echo "slot $((i + 1)): unit $s"
    w=$out/write-$s.json
    check "write exits 0" test "$(cat "$out/write-$s.rc")" = 0
    check "write JSON: exit_code 0, no error" test "$(jq -c '[.exit_code, .error]' "$w")" = '[0,null]'
    check "write JSON names unit $s on its slot" test "$(jq -r '.unit.serial + " " + .unit.port' "$w")" = "$s $out/slot-$((i + 1))"
    check "write JSON: time, duration, version" jq -e '.time_utc and .duration_s > 0 and .version' "$w" >/dev/null
    check "write JSON: one entry for every key (32)" test "$(jq '.keys | length' "$w")" = 32
    check "write JSON: every golden setting written and read back as written" \
        test "$(jq --argjson g "$settings" '[.keys[] | select(.key as $k | $g | has($k)) | select(.outcome == "verified" and .after == $g[.key])] | length' "$w")" = "$(jq length <<<"$settings")"
    check "write JSON: every calibration key left out, the unit's own kept" \
        test "$(jq --argjson cal "$calibration" '[.keys[] | select(.key as $k | $cal | index($k)) | select(.outcome == "left_out" and (.reason | test("settings-only")) and .before == .after)] | length' "$w")" = 13
    check "write JSON: identity not carried, access code left out" \
        test "$(jq -c '[.keys[] | select(.outcome == "not_carried" or .key == "pswd") | .key + ":" + .outcome]' "$w")" = '["ModelNo:not_carried","SerialNo:not_carried","VersionNo:not_carried","pswd:left_out"]'
    x=$out/write-$s.xml
    check "write JUnit: suite named by the unit, 32 cases, no failure or error" \
        test "$(xmllint --xpath 'concat(//testsuite/@name, "|", //testsuite/@tests, "|", //testsuite/@failures, "|", //testsuite/@errors)' "$x")" = "trellmar-cli write $s|32|0|0"
    check "write JUnit: timestamp, time and host" \
        test "$(xmllint --xpath 'count(//testsuite[@timestamp != "" and @time > 0 and @hostname != ""])' "$x")" = 1
    check "write JUnit: every case's class names the unit" \
        test "$(xmllint --xpath "count(//testcase[@classname='trellmar.write.$s'])" "$x")" = 32
    check "write JUnit: skipped cases are the 13 calibration keys, the access code and the identity" \
        test "$(xmllint --xpath 'count(//testcase[skipped])' "$x")" = 17
    c=$out/compare-$s.json
    check "compare of the same keys exits 0, no difference" test "$(jq -c '[.exit_code, .differ, (.differences | length)]' "$c")" = '[0,false,0]'
    check "compare JUnit: no failure or error" \
        test "$(xmllint --xpath 'concat(//testsuite/@failures, "|", //testsuite/@errors)' "$out/compare-$s.xml")" = "0|0"
    "$cli" read --port "$out/slot-$((i + 1))" --json >"$out/after-$s.json"
    check "the unit kept its calibration (SPZero ${zeros[i]}, SPSpan ${spans[i]}, PVZero $((800 + i)), Cout50 $((9901 + i)))" \
        test "$(jq -c '.parameters | [.SPZero, .SPSpan, .PVZero, .Cout50]' "$out/after-$s.json")" = "[${zeros[i]},${spans[i]},$((800 + i)),$((9901 + i))]"
    check "the unit holds the golden settings" \
        test "$(jq --argjson g "$settings" '[.parameters | to_entries[] | select(.key as $k | $g | has($k)) | select(.value != $g[.key])] | length' "$out/after-$s.json")" = 0
done

echo "all slots"
check "JUnit of the three slots merge without a clashing case" \
    test "$(cat "$out"/write-B00?.xml | grep -o '<testcase classname="[^"]*" name="[^"]*"' | sort | uniq -d | wc -l)" = 0
check "no lock is left behind" test -z "$(ls -A "$TRELLMAR_LOCK_DIR")"
echo "files in $out"
if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "every check held"
