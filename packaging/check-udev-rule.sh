#!/usr/bin/env bash
# Checks the serial udev rule without installing it: every line must parse as udev
# key/operator/value pairs, and the rule must hand out uaccess and hide the port
# from ModemManager only for USB serial adapters.
#   check-udev-rule.sh RULES_FILE
set -uo pipefail

file=${1:?usage: check-udev-rule.sh RULES_FILE}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

name=$(basename "$file")
if [[ $name =~ ^([0-9]+)-.*\.rules$ ]]; then
  # 73-seat-late.rules turns the uaccess tag into ACLs; a later rule comes too late.
  (( 10#${BASH_REMATCH[1]} < 73 )) || fail "$name is ordered at or after 73-seat-late.rules"
else
  fail "$name is not named NN-name.rules"
fi

known_keys='ACTION|DEVPATH|KERNEL|NAME|SYMLINK|SUBSYSTEM|DRIVER|ATTR|SYSCTL|KERNELS|SUBSYSTEMS|DRIVERS|ATTRS|TAGS|ENV|CONST|TAG|TEST|PROGRAM|RESULT|OWNER|GROUP|MODE|SECLABEL|RUN|IMPORT|LABEL|GOTO|OPTIONS'
pair_re="^[[:space:]]*(${known_keys})(\{[^}]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*\"([^\"]*)\"[[:space:]]*(,|$)"

rules=()
line='' lineno=0 start=0
while IFS= read -r raw || [[ -n $raw ]]; do
  lineno=$((lineno + 1))
  [[ -z $line ]] && start=$lineno
  if [[ $raw == *\\ ]]; then
    line+="${raw%\\} "
    continue
  fi
  line+=$raw
  stripped=${line#"${line%%[![:space:]]*}"}
  if [[ -n $stripped && $stripped != \#* ]]; then
    rest=$stripped pairs=()
    while [[ -n ${rest//[[:space:]]/} ]]; do
      if [[ $rest =~ $pair_re ]]; then
        pairs+=("${BASH_REMATCH[1]}${BASH_REMATCH[2]}${BASH_REMATCH[3]}\"${BASH_REMATCH[4]}\"")
        rest=${rest:${#BASH_REMATCH[0]}}
      else
        fail "line $start: cannot parse near: $rest"
        break
      fi
    done
    rules+=("$(printf '%s\n' "${pairs[@]}")")
  fi
  line=''
done < "$file"
[[ -z $line ]] || fail "the file ends inside a continued line"

# A negated parent key matches whenever any ancestor differs, which is always.
grep -Eq '(SUBSYSTEMS|KERNELS|DRIVERS|ATTRS\{[^}]*\})!=' "$file" && fail "a negated parent key (SUBSYSTEMS!=, ...) matches every device"

granting=0
for rule in "${rules[@]}"; do
  if grep -qxF 'TAG+="uaccess"' <<<"$rule" || grep -q '^ENV{ID_MM_DEVICE_IGNORE}=' <<<"$rule"; then
    granting=$((granting + 1))
    grep -qxF 'TAG+="uaccess"' <<<"$rule" || fail "a rule hides a port from ModemManager but does not tag it uaccess"
    grep -qxF 'ENV{ID_MM_DEVICE_IGNORE}="1"' <<<"$rule" || fail "a uaccess rule does not set ENV{ID_MM_DEVICE_IGNORE}=\"1\""
    grep -qxF 'SUBSYSTEM=="tty"' <<<"$rule" || fail "a granting rule is not limited to SUBSYSTEM==\"tty\""
    grep -qxF 'SUBSYSTEMS=="usb"' <<<"$rule" || fail "a granting rule is not limited to SUBSYSTEMS==\"usb\""
    kernel=$(sed -n 's/^KERNEL=="\(.*\)"$/\1/p' <<<"$rule")
    if [[ -z $kernel ]]; then
      fail "a granting rule has no KERNEL match"
    else
      # udev's alternatives are '|'-separated shell globs.
      IFS='|' read -ra globs <<<"$kernel"
      matches() { local n=$1 g; for g in "${globs[@]}"; do [[ $n == $g ]] && return 0; done; return 1; }
      for dev in ttyUSB0 ttyUSB12 ttyACM0 ttyACM3; do
        matches "$dev" || fail "KERNEL==\"$kernel\" misses $dev"
      done
      for dev in ttyS0 tty1 ttyAMA0 console ptmx; do
        matches "$dev" && fail "KERNEL==\"$kernel\" also takes $dev"
      done
    fi
  fi
done
(( granting > 0 )) || fail "no rule sets TAG+=\"uaccess\""

if (( failures > 0 )); then
  echo "$failures problem(s) in $file"
  exit 1
fi
echo "$file: ${#rules[@]} rule(s), all parse; uaccess and ModemManager ignore for USB serial only"
