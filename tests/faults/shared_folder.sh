#!/usr/bin/env bash
# A shared folder (mode 1777, as /tmp) used by two users, root and another:
# what one of them leaves there never makes the other's save write outside
# the folder, and never blocks the other's saves for good; where it is in
# the way, census says whose it is and what to do (the save's invariants 4
# and 5). Root only: skipped (77)
# elsewhere.
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" = 0 ] || { echo "needs root to act as two users; skipped"; exit 77; }
command -v setpriv >/dev/null || { echo "needs setpriv (util-linux); skipped"; exit 77; }
OTHER=nobody
as_other() { setpriv --reuid="$OTHER" --regid=nogroup --clear-groups -- "$@"; }

chmod 0755 "$WORK"
mkdir shared private
chmod 1777 shared
chmod 0700 private
list3_csv shared/figures.csv
chmod 0644 shared/figures.csv

# Runs an import in the shared folder, as root or (with as_other after the
# status) as the other user, and fails unless it exits with status $1; what
# it said is left in $WORK/err.
import_exits() { # $1: status, then the user's prefix, if any
  local wanted=$1 status=0
  shift
  "$@" sh -c 'cd "$0/shared" && "$1" import figures.csv' "$WORK" "$CENSUS" >"$WORK/out" \
    2>"$WORK/err" || status=$?
  [ "$status" = "$wanted" ] || fail "an import exited $status, not $wanted: $(cat "$WORK/err")"
}

# 1. The other user makes census-history a link to a folder only root may
# write in; root's import refuses, and writes nothing there.
as_other sh -c 'cd shared && printf "Oyo 6 6 0 0\n" >datas.dat && ln -s ../private census-history'
import_exits 1
grep -q "census-history is a symbolic link" err || fail "no word of the link: $(cat err)"
[ -z "$(ls -A private)" ] || fail "root wrote into the folder the link leads to: $(ls -A private)"
[ ! -e shared/Loc-datas0.dat ] || fail "the import went on beside the planted link"
rm -f shared/census-history shared/datas.dat

# 2. Root's save, killed, left its journal and lock; the other user's save
# is not blocked by the lock, and is told whose journal is in the way.
import_exits 0
printf 'census save journal\nLoc-datas0.dat\0.Loc-datas0.dat.census-1-0.tmp\0' >shared/.census-save.journal
touch shared/.census-save.lock
import_exits 1 as_other
grep -q "belongs to another user (root)" err || fail "no word of whose journal: $(cat err)"
grep -q "ask root or the administrator to remove it" err || fail "no word of what to do: $(cat err)"
rm -f shared/.census-save.journal

# 3. Root's history is root's to write: the other user's import says so.
import_exits 1 as_other
grep -q "census-history: Permission denied (it belongs to root)" err || fail "said: $(cat err)"

# 4. Without a history, the other user saves beside root's lock file, which
# stays root's; and root then saves beside the other's lock file.
rm -rf shared/census-history shared/Loc-datas0.dat
import_exits 0 as_other
import_exits 1
grep -q "census-history belongs to another user ($OTHER), so census keeps no history in it" err ||
  fail "said: $(cat err)"
rm -rf shared/census-history
import_exits 0

# 5. The other user's journal, set aside by root's next start, is never
# acted on; root's save goes on.
as_other sh -c 'cd shared && printf "census save journal\n../private/x\0\0commit\n" >.census-save.journal'
import_exits 0
grep -q "ignored a save journal that is not census's own" err || fail "no word of the journal: $(cat err)"
[ -z "$(ls -A private)" ] || fail "a journal of the other user's changed root's folder"

# Holds the folder's lock, as the user the prefix given runs as, until
# "release" appears; returns once the lock is held.
hold_lock() {
  rm -f "$WORK/release"
  "$@" sh -c 'cd "$0/shared" && exec flock .census-save.lock sh -c \
    "while [ ! -e \"\$0/release\" ]; do sleep 0.05; done" "$0"' "$WORK" &
  holder=$!
  for _ in $(seq 500); do grep -q FLOCK /proc/locks && [ -e shared/.census-save.lock ] && return; sleep 0.02; done
  fail "the lock was never held"
}
# An import beside the held lock: it waits, says so, and goes on once the
# lock is let go (which happens only once it has said so, however slow the
# machine).
import_waits() {
  import_exits 0 &
  local importer=$!
  for _ in $(seq 1500); do grep -q "waiting for another save" err 2>/dev/null && break; sleep 0.02; done
  touch "$WORK/release"
  wait "$holder"
  wait "$importer" || fail "the import beside the held lock failed: $(cat err)"
}

# 6. A start beside a save that holds the lock does not wait for it; a save
# waits, says so once, and goes on once the lock is let go.
hold_lock
start=$(date +%s%N)
(cd shared && "$CENSUS" history >/dev/null 2>&1) || fail "census history failed beside a held lock"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
((elapsed_ms < 2000)) || fail "a start waited ${elapsed_ms} ms for another's lock"
import_waits
[ "$(grep -c "waiting for another save" err)" = 1 ] || fail "said of the wait: $(cat err)"

# 7. Links the other user plants in the shared folder lead no save, no read
# and no output of root's anywhere: census follows a link there only where it
# is root's own (or the folder owner's), as the kernel's guard would.
printf 'SECRET figures\n' >private/secret
printf 'old\n' >private/target
chmod 0600 private/secret private/target
refused() { # $1: what, $2: what census said
  grep -q "is a symbolic link of $OTHER's in a folder others may write in" "$2" ||
    fail "$1: no word of the other user's link: $(cat "$2")"
  ! grep -q SECRET "$2" || fail "$1: the root-only file leaked into what census said"
  [ -z "$(find shared -type f -exec grep -l SECRET {} +)" ] || fail "$1: the root-only file leaked"
}
rm -f shared/Loc-datas0.dat
as_other ln -s ../private/target shared/Loc-datas0.dat
import_exits 1
refused "an import through a link to a file" err
[ "$(cat private/target)" = old ] || fail "root's import replaced the file the link leads to"
printf '1 6 %s\n-1\n' "$(seq -s ' ' 1 16)" >dialogue.in
(cd shared && "$CENSUS" <../dialogue.in >../out 2>../err) && fail "a dialogue save through the link said nothing"
refused "a dialogue save" err
[ "$(cat private/target)" = old ] || fail "root's dialogue save replaced the file the link leads to"
rm shared/Loc-datas0.dat
as_other ln -s ../private/newname shared/Loc-datas0.dat
import_exits 1
refused "an import through a dangling link" err
[ ! -e private/newname ] || fail "root's import made a file where a dangling link led"
as_other ln -s ../private/secret shared/datas.dat
(cd shared && "$CENSUS" check >../out 2>../err) || true
cat out >>err
refused "census check" err
(cd shared && "$CENSUS" report -o page.html >../out 2>../err) || true
refused "census report" err
[ ! -e shared/page.html ] || ! grep -q SECRET shared/page.html ||
  fail "the report in the shared folder shows the root-only file"
as_other ln -s ../private/exported shared/out.csv
(cd shared && "$CENSUS" export -o out.csv >../out 2>../err) && fail "an export through the link said nothing"
refused "export -o" err
[ ! -e private/exported ] || fail "root's export wrote where the other user's link led"
rm -f shared/datas.dat shared/Loc-datas0.dat shared/out.csv shared/page.html
# Root's own link there is followed, as it always was.
ln -s ../private/list3.dat shared/Loc-datas0.dat
import_exits 0
grep -q '^Kebi ' private/list3.dat || fail "root's import did not write through root's own link"
rm -f shared/Loc-datas0.dat
# Between two ordinary users the same: the other's link leads no save of a
# third user's anywhere.
THIRD=daemon
rm -rf shared/census-history
mkdir third && chown "$THIRD" third && chmod 0700 third
setpriv --reuid="$THIRD" --regid=nogroup --clear-groups -- sh -c 'printf "mine\n" >third/private'
as_other ln -s ../third/private shared/Loc-datas0.dat
import_exits 1 setpriv --reuid="$THIRD" --regid=nogroup --clear-groups --
refused "another ordinary user's import" err
[ "$(cat third/private)" = mine ] || fail "the third user's import replaced their own private file"
rm -f shared/Loc-datas0.dat
echo "links another user plants: refused for saves, reads and outputs, named with their owner"

# A history of the user's own that takes no files is said by its reason
# alone, not as another's.
rm -rf shared/census-history
as_other sh -c 'mkdir shared/census-history && : >shared/census-history/log && chmod 0555 shared/census-history'
import_exits 1 as_other
grep -q "census-history: Permission denied" err && ! grep -q "it belongs to" err ||
  fail "a read-only history of one's own: $(cat err)"
rm -rf shared/census-history

# 8. A lock file census did not make is locked as it is, never written: a
# hard link of the other user's own file, or of a root file (as one can be
# made where fs.protected_hardlinks is off), keeps its content.
rm -f shared/.census-save.lock
as_other sh -c 'printf "thesis\n" >shared/thesis.txt && ln shared/thesis.txt shared/.census-save.lock'
import_exits 0
[ "$(cat shared/thesis.txt)" = thesis ] || fail "root's import wrote into the other user's hard link"
as_other rm -f shared/.census-save.lock shared/thesis.txt
printf 'root only\n' >private/system
ln private/system shared/.census-save.lock
import_exits 0
[ "$(cat private/system)" = "root only" ] || fail "a save wrote into a root file linked as the lock"
rm -f shared/.census-save.lock
# The other user's process holding a lock file of theirs, with nothing in
# it, is named with its user while root's save waits for it.
hold_lock as_other
import_waits
grep -q "waiting for another save in .* (process [0-9]* of $OTHER)" err ||
  fail "the other user's holding process was not named: $(cat err)"
echo "a lock file of another's: never written, its holder named"

echo "a shared folder: nothing written outside, nothing blocked for good"
