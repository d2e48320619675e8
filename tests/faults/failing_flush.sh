#!/usr/bin/env bash
# A flush (fsync) that the disk fails, at each point of a save in turn, is
# told as it is: where census says the save failed, the next start leaves
# every file as it was and the history without its entry; where it says the
# save is decided, or that it saved, the next start leaves every file new and
# the entry in the history. The saves: a dialogue save of list 1 and an
# import of list 3, each beside a history (the save's invariants 2 and 6).
source "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || { echo "needs strace; skipped"; exit 77; }
# LeakSanitizer cannot stop a traced process to look for leaks: off here.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# A folder with a history and list 1 and list 3 saved once.
mkdir base
(cd base && "$CENSUS" history --start >/dev/null &&
  printf '1 2 %s\n1 6 %s\n-1\n' "$(seq -s ' ' 1 64)" "$(seq -s ' ' 1 16)" | "$CENSUS" >/dev/null)
printf '1 2 %s\n-1\n' "$(seq -s ' ' 101 164)" >dialogue.in
list3_csv figures.csv

save() { # $1: the kind of save, run in the working directory
  case $1 in
    dialogue) "$CENSUS" <../dialogue.in >/dev/null ;;
    import) "$CENSUS" import ../figures.csv >/dev/null ;;
  esac
}
file_of() { [ "$1" = dialogue ] && echo datas.dat || echo Loc-datas0.dat; }
fsyncs_of() { # $1: the kind of save: how many flushes it makes
  rm -rf count && cp -r base count
  (cd count && strace -f -c -e trace=fsync,fdatasync -o ../fsyncs bash -c "$(declare -f save); CENSUS='$CENSUS' save $1")
  awk '$NF == "fsync" || $NF == "fdatasync" { n += $4 } END { print n + 0 }' fsyncs
}

for kind in dialogue import; do
  file=$(file_of $kind)
  rm -rf clean && cp -r base clean
  (cd clean && save $kind)
  old=$(cat "base/$file") new=$(cat "clean/$file")
  entries=$(wc -l <base/census-history/log)
  flushes=$(fsyncs_of $kind)
  ((flushes > 2)) || fail "$kind: $flushes flushes counted"
  for ((k = 1; k <= flushes; k++)); do
    rm -rf run && cp -r base run
    status=0
    (cd run && strace -f -o /dev/null -e trace=fsync,fdatasync -e inject=fsync:error=EIO:when=$k \
      bash -c "$(declare -f save); CENSUS='$CENSUS' save $kind") 2>said || status=$?
    (cd run && "$CENSUS" history >/dev/null 2>&1)  # the next start
    now=$(cat "run/$file") now_entries=$(wc -l <run/census-history/log)
    if ((status == 0)) || grep -q "the save is decided" said; then
      [ "$now" = "$new" ] && ((now_entries == entries + 1)) ||
        fail "$kind, flush $k failed: said $(cat said) (status $status), but the next start left the old files"
    else
      grep -q "Input/output error" said || fail "$kind, flush $k failed: said $(cat said)"
      [ "$now" = "$old" ] && ((now_entries == entries)) ||
        fail "$kind, flush $k failed: said $(cat said), but the next start left new files"
    fi
    [ -z "$(find run -name '*.tmp' -o -name '.census-save.*')" ] ||
      fail "$kind, flush $k failed: left $(find run -name '*.tmp' -o -name '.census-save.*')"
  done
  echo "$kind: each of its $flushes flushes failed in turn, each told as it is"
done
