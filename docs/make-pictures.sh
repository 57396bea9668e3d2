#!/bin/bash
# The pictures of docs/reading-check-patterns.md, made by the programs
# themselves: for each sitting below, a scratch virtual printer is given its
# EEPROM values and its mechanism's true offsets, svcprog is driven through
# the adjustment menus in a tmux window of its own (a key is sent only once
# the screen it is meant for is there) and prints every series and check
# pattern, and `vprinter view` cuts the crops out of the pages.  The
# sittings run at once, each on a tmux server of its own.
#
#   docs/make-pictures.sh BINDIR OUTDIR
#
# BINDIR holds svcprog and vprinter (build/bin); the crops are written to
# OUTDIR as NAME.png.  Nothing in them depends on the time, the host or the
# directories used, so two runs give the same bytes: the test
# docs.PicturesAreWhatThePrinterDraws makes them again and compares.
# SVC_TEST_TIME_SCALE (at least 1) stretches the waits for the screens.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 BINDIR OUTDIR" >&2
  exit 2
fi
BIN=$(cd "$1" && pwd)
OUT=$2
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
SCALE=${SVC_TEST_TIME_SCALE:-1}
# The pictures come from scratch virtual printers only, whatever printer the
# caller's environment names.
unset SVC_PORT

WORK=$(mktemp -d)
SITTINGS="fresh between far halfway_up halfway_down"
# The tmux server of a sitting (the one of the sitting running, in $SOCKET).
socket_of() { echo "svc-docs-$$-$1"; }
# The sittings still running go first (the script stopped half-way), then
# their tmux servers and the scratch printers.
pids=""
cleanup() {
  local name
  # shellcheck disable=SC2086 # process ids
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  for name in $SITTINGS; do tmux -L "$(socket_of "$name")" kill-server 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "make-pictures: $*" >&2
  tmux -L "$SOCKET" capture-pane -p -t docs 2>/dev/null | sed 's/^/  | /' >&2 || true
  exit 1
}

# --- svcprog in tmux -------------------------------------------------------

screen() { tmux -L "$SOCKET" capture-pane -p -t docs; }

# wait_for TEXT: until the screen shows TEXT, at most 20 s (scaled).
wait_for() {
  local tries=$((400 * SCALE))
  while [ "$tries" -gt 0 ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
    tries=$((tries - 1))
  done
  fail "no \"$1\" on the screen"
}

# keys NAME...: tmux key names, one at a time; a pause after Esc, so that it
# is not read as the start of an arrow key's sequence.
keys() {
  local k
  for k in "$@"; do
    tmux -L "$SOCKET" send-keys -t docs "$k"
    if [ "$k" = Escape ]; then sleep 0.15; else sleep 0.02; fi
  done
}

# size FILE: its size in bytes, 0 when missing.
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# wait_printed DIR BYTES: until the printer has taken BYTES more than
# $CAPTURED and svcprog waits for a key again (it keeps capture.bin whole
# whenever it waits).
wait_printed() {
  local tries=$((400 * SCALE))
  while [ "$tries" -gt 0 ]; do
    [ "$(size "$1/capture.bin")" -ge $((CAPTURED + $2)) ] && return 0
    sleep 0.05
    tries=$((tries - 1))
  done
  fail "the printer did not take the pattern"
}

# down N: the arrow key N times.
down() { local i; for ((i = 0; i < $1; i++)); do keys Down; done; }

# From the ADJUSTMENT menu (the highlight on its first item whenever it is
# drawn) to item N, whose screen shows TEXT.
adjustment_item() {
  down "$1"
  keys Enter
  wait_for "$2"
}

# One svcprog session on the printer in DIR: model B, destination QOB,
# "Perform", then every series and pattern of the ADJUSTMENT menu, each
# series on a page of its own:
#   page 1  head gap 200 CPS (three patterns), then 100 CPS (three)
#   page 2  uni-d (seven patterns)
#   page 3  bi-d 400 CPS (three), then 200 CPS (three)
#   page 4  the black and the color head angular patterns and the head linear
#           pattern (the sheet svcprog leaves, put out by vprinter eject)
print_everything() {
  local dir=$1
  tmux -L "$SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s docs \
    "env TERM=tmux-256color SVC_PRINTER_DIR='$dir' SVC_PAUSE_SCALE=0 SVC_RECORD=off '$BIN/svcprog'; echo exit=\$?; sleep 600"
  tmux -L "$SOCKET" set -g escape-time 0 >/dev/null
  wait_for "Please select the model name."
  keys Down Enter
  wait_for "Select the destination."
  keys Down Enter
  wait_for "Perform (Boot this PROGRAM)"
  keys Enter
  wait_for "SERVICE ITEMS"
  keys Enter
  wait_for "Head Gap Timing Adjsutment"

  adjustment_item 4 "Printing out head Gap pattern"
  keys Enter
  wait_for "Print out a head Gap pattern by present data"
  keys Enter
  wait_for "Reading out present adjustment data"
  keys Escape
  wait_for "Head Gap Timing Adjsutment"

  adjustment_item 5 "Print out Uni-d pattern"
  keys Enter
  wait_for "Print out a Uni-d pattern by present data"
  keys Enter
  wait_for "Checking present adjustment data"
  keys Escape
  wait_for "Head Gap Timing Adjsutment"

  adjustment_item 6 "Print out Bi-d pattern"
  keys Enter
  wait_for "Print out a Bi-d pattern by present data"
  keys Enter
  wait_for "Checking present adjustment data"
  keys Escape
  wait_for "Head Gap Timing Adjsutment"

  adjustment_item 2 "Black head angular adjustment pattern"
  keys Enter
  wait_for "Print out a black head adjustment pattern"
  keys Enter
  wait_for "Color head angular adjustment pattern"
  keys Down Enter
  wait_for "Print out a color head adjustment pattern"
  keys Enter
  wait_for "Color head angular adjustment pattern"
  keys Escape
  wait_for "Head Gap Timing Adjsutment"

  adjustment_item 3 "Printing out a head Linear adjustment pattern"
  CAPTURED=$(size "$dir/capture.bin")
  keys Enter
  wait_printed "$dir" 1335
  wait_for "Printing out a head Linear adjustment pattern"
  keys Escape
  wait_for "Head Gap Timing Adjsutment"

  keys Escape
  wait_for "SERVICE ITEMS"
  keys Escape
  wait_for "This Service Program is completed."
  keys Escape
  wait_for "exit="
  screen | grep -qF "exit=0" || fail "svcprog did not end well"
  tmux -L "$SOCKET" kill-server
  SVC_PRINTER_DIR=$dir "$BIN/vprinter" eject >/dev/null
}

# sitting NAME EEPROM TRUTH: a fresh model B printer in $WORK/NAME whose
# EEPROM fields hold EEPROM ("gap200=-2 unid=0 ...", the factory values for
# those not named) and whose mechanism has the true offsets TRUTH
# ("gap_200=0 ...", printer.conf's keys without "true_"), everything printed
# on it.
sitting() {
  local dir=$WORK/$1 kv
  mkdir -m 700 "$dir"
  {
    echo "model = B"
    for kv in $3; do echo "true_${kv%%=*} = ${kv#*=}"; done
  } >"$dir/printer.conf"
  for kv in $2; do
    SVC_PRINTER_DIR=$dir "$BIN/vprinter" set "${kv%%=*}" "${kv#*=}" >/dev/null
  done
  print_everything "$dir"
}

# --- the crops --------------------------------------------------------------

# crop DIR PAGE NAME X,Y,W,H ZOOM: that part of page PAGE of the printer in
# DIR, enlarged ZOOM times, as OUTDIR/NAME.png.
crop() {
  SVC_PRINTER_DIR=$1 "$BIN/vprinter" view "$1/pages/page-000$2.png" --region "$4" --zoom "$5" \
    -o "$OUT/$3.png" >/dev/null
}

# truth TRUTH KEY: the true offset KEY ("gap_200") in a sitting's TRUTH.
truth() {
  local kv
  for kv in $1; do [ "${kv%%=*}" = "$2" ] && echo "${kv#*=}"; done
}

# Where each pattern of a series lies on its page: the top row of each
# drawing, in the order printed, with the value on its label, for the
# factory values of the EEPROM (head gap 200 -2, 100 +2; bi-d 400 -1,
# 200 +1; uni-d 0).  The crops are at 3 times: one step is 6 pixels.
GAP_200_ROWS="210:-4 570:-2 930:0"
GAP_100_ROWS="1290:0 1650:2 2010:4"
BID_400_ROWS="210:-5 1206:-1 2202:3"
BID_200_ROWS="3198:-1 4200:1 5202:3"
UNID_ROWS="210:-6 1184:-4 2158:-2 3132:0 4106:2 5080:4 6054:6"

# series_crops DIR TRUTH: the crops of every series printed in DIR, one row
# of this table a series: its name, its true offset's key, the page it is
# on, the rows of its patterns, and the crop's x, its y below a pattern's
# top row, its width and height.
#   head gap  the start of the first group: black, magenta, black
#   uni-d     the meeting of the first (unit 20) and the middle (unit 10) block
#   bi-d      the start of the group across the first and the second pass
SERIES_CROPS="
gap200 gap_200 1 GAP_200_ROWS 30 20 120 80
gap100 gap_100 1 GAP_100_ROWS 30 20 120 80
unid unid 2 UNID_ROWS 0 190 170 100
bid400 bid_400 3 BID_400_ROWS 100 64 120 128
bid200 bid_200 3 BID_200_ROWS 100 64 120 128"
series_crops() {
  local dir=$1 name key page rows x dy w h top
  while read -r name key page rows x dy w h; do
    [ -n "$name" ] || continue
    for top in ${!rows}; do
      crop "$dir" "$page" "$name-true$(truth "$2" "$key")-data${top#*:}" "$x,$((${top%:*} + dy)),$w,$h" 3
    done
  done <<<"$SERIES_CROPS"
}

# --- the sittings -----------------------------------------------------------

# The factory values and the true offsets of a fresh printer: the aligned
# pattern is in every first series.
FRESH="gap_200=0 gap_100=0 bid_400=3 bid_200=-1 unid=4"
fresh() {
  sitting fresh "" "$FRESH"
  series_crops "$WORK/fresh" "$FRESH"
  # Where each page holds what, at 1:1: a label and the drawing below it.
  crop "$WORK/fresh" 1 overview-gap "0,80,2600,260" 1
  crop "$WORK/fresh" 2 overview-unid "0,80,2600,880" 1
  crop "$WORK/fresh" 3 overview-bid "0,80,3000,900" 1
  crop "$WORK/fresh" 4 angular-black "860,200,4440,280" 1
  crop "$WORK/fresh" 4 angular-black-detail "1200,200,300,100" 3
  crop "$WORK/fresh" 4 angular-color "3440,3104,2420,260" 1
  crop "$WORK/fresh" 4 angular-color-detail "4100,3110,150,100" 3
  crop "$WORK/fresh" 4 linear "80,5995,5780,265" 1
  crop "$WORK/fresh" 4 linear-detail "640,6000,160,100" 3
}

# The true offsets one step beside the middle of each series: the true value
# was not printed, and its two neighbours stand off by one step each way.
BETWEEN="gap_200=-1 gap_100=3 bid_400=0 bid_200=2 unid=1"
between() {
  sitting between "" "$BETWEEN"
  series_crops "$WORK/between" "$BETWEEN"
  # Bi-d 400 one step off, as the page is and enlarged 4 times.
  crop "$WORK/between" 3 bid400-true0-data-1-zoom1 "100,1206,300,384" 1
  crop "$WORK/between" 3 bid400-true0-data-1-zoom4 "100,1270,120,128" 4
}

# The true offsets far outside the first series; uni-d 32 steps from the
# value -2, where the pattern repeats.
FAR="gap_200=9 gap_100=-22 bid_400=20 bid_200=-12 unid=30"
far() {
  sitting far "" "$FAR"
  series_crops "$WORK/far" "$FAR"
}

# Uni-d 16 steps away from the value 4, above and below: half the repeat.
halfway_up() {
  sitting halfway-up "" "gap_200=0 gap_100=0 bid_400=3 bid_200=-1 unid=20"
  crop "$WORK/halfway-up" 2 unid-true20-data4 "0,5270,170,100" 3
}
halfway_down() {
  sitting halfway-down "" "gap_200=0 gap_100=0 bid_400=3 bid_200=-1 unid=-12"
  crop "$WORK/halfway-down" 2 unid-true-12-data4 "0,5270,170,100" 3
}

# Every sitting at once, each in a subshell with its own tmux server; the
# script fails when any of them does (each says why).
for name in $SITTINGS; do
  (SOCKET=$(socket_of "$name"); "$name") &
  pids="$pids $!"
done
status=0
for pid in $pids; do wait "$pid" || status=1; done
exit "$status"
