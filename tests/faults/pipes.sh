#!/usr/bin/env bash
# census driven over pipes as a program drives it: each answer is sent only
# once census waits for it, and by then its prompt has arrived through the
# output pipe, although that output is written in blocks. The transcript so
# made is the one census writes with all its input given at once; a failed
# save's message on standard error comes, in one file with standard output,
# right after the dialogue's own "Unable to open file"; a 300,000-row
# listing into a file takes a few hundred writes, not one a row.
source "$(dirname "$0")/lib.sh"
[ -r /proc/self/syscall ] || { echo "no /proc/PID/syscall to see a waiting read"; exit 77; }

answers=(1 2 $(seq 1 64) 1 3 1 10 Lagos Hospital Clinic Park Secretariat 10/12/2026 1 7 2 9 -1)
printf '%s\n' "${answers[@]}" >all.in

mkdir together driven
(cd together && "$CENSUS" <../all.in >../together.out 2>&1) || fail "census failed with all its input"

# Whether census sits in read(2) on its standard input: syscall 0, fd 0.
waits_for_input() {
  local number fd
  read -r number fd _ <"/proc/$1/syscall" 2>/dev/null || return 1
  [ "$number" = 0 ] && [ "$fd" = 0x0 ]
}
# Whether the output so far ends with a prompt: the prompt block's rule, or
# a line that asks for something.
ends_with_prompt() {
  local last
  last=$(tail -c 200 "$1" | tail -n 1)
  [[ $last == "  ====="* || $last == "  <---- "* ]]
}

mkfifo driven/in
cd driven
{ "$CENSUS" <in 2>&1 & echo $! >pid; wait; } | cat >out &
reader=$!
exec 3>in
for _ in $(seq 100); do [ -s pid ] && break; sleep 0.01; done
pid=$(cat pid)
sent=0
for answer in "${answers[@]}"; do
  for ((tries = 0; ; tries++)); do
    ((tries < 1000)) || fail "census never waited for answer $((sent + 1)) ($answer)"
    waits_for_input "$pid" && break
    sleep 0.01
  done
  for ((tries = 0; ; tries++)); do
    ((tries < 200)) || fail "census waits for answer $((sent + 1)) ($answer), but its prompt has not arrived:
$(tail -n 3 out)"
    ends_with_prompt out && [ "$(stat -c %s out)" -gt "${size:-0}" ] && break
    sleep 0.01
  done
  size=$(stat -c %s out)
  printf '%s\n' "$answer" >&3
  sent=$((sent + 1))
done
exec 3>&-
wait "$reader"
cmp out ../together.out || fail "the transcript driven prompt by prompt differs from the one given all at once"
cd ..

# A save that fails: its message follows the dialogue's line about it.
mkdir failed failed/datas.dat
printf '1 2 %s\n-1\n' "$(seq -s ' ' 1 64)" >failed.in
(cd failed && "$CENSUS" <../failed.in >../failed.out 2>&1) && fail "a failed save ended with status 0"
grep -A1 -x 'Unable to open file' failed.out | tail -n 1 | grep -q '^census: cannot save datas.dat' ||
  fail "the failed save's message is not right after 'Unable to open file':
$(grep -n -A1 'Unable to open file' failed.out)"

# A long listing into a file goes out in blocks.
command -v strace >/dev/null || { echo "strace is not installed; the count of writes is not taken"; exit 0; }
mkdir grid
awk 'BEGIN { for (i = 0; i < 300000; i++) { for (c = 0; c < 16; c++) printf "%s%d", c ? " " : "", 1000000 + i + c; print "" } }' \
  >grid/cens-stat.dat
printf '1 1\n-1\n' >grid.in
# LeakSanitizer cannot stop a traced process to look for leaks: off here.
(cd grid && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  strace -f -c -e trace=write,writev -o ../writes "$CENSUS" <../grid.in >../grid.out)
writes=$(awk '$NF == "write" || $NF == "writev" { n += $4 } END { print n + 0 }' writes)
rows=$(grep -c . grid.out)
((rows > 300000)) || fail "the grid listing has $rows lines"
((writes < rows / 100)) || fail "$writes writes for a listing of $rows lines"
echo "pipes: ${#answers[@]} answers, each after its prompt; the grid listing in $writes writes for $rows lines"
