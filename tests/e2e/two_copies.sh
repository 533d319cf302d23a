#!/bin/bash
# End-to-end: two copies of the screen program, A and B, each in a terminal of
# its own (two tmux sessions), working on one data folder, seeded with
# `tavro import`. They meet three times:
#   1. a change written by B under A's open change form: A's write is refused
#      with RECORD CHANGED BY ANOTHER USER, and A gets B's values by opening
#      the record again;
#   2. a job deleted by one copy while the other adds a cost record for it,
#      in both orders: no job cost record is left without its job;
#   3. a job names table page gone stale: Del on a job the other copy deleted
#      beeps and fills the page again, with no delete confirmation.
# Both copies end from the main menu with exit status 0.
set -euo pipefail
BIN="$(realpath "$1")"
HERE="$(dirname "$(realpath "$0")")"
WORK="$(mktemp -d)"
SOCK="tavro-e2e2-$$"
trap 'tm kill-server 2>/dev/null || true; rm -rf "$WORK"' EXIT
# How long one wait may take: generous, for a sanitizer build on a busy machine.
TIMEOUT="${E2E_TIMEOUT:-30}"

tm() { tmux -L "$SOCK" "$@"; }
# Every helper below takes the copy (A or B) first.
screen_text() { tm capture-pane -p -t "$1"; }
fail() {
  echo "FAIL: $*"
  for copy in A B; do
    echo "--- copy $copy:"
    screen_text "$copy"
  done
  exit 1
}

# --- waiting for a new state (as in session.sh) ---
# Each step sends keys to one copy and waits for what they bring about on its
# screen or in the record files, so that the other copy acts only after it.
wait_until() {
  local deadline=$((SECONDS + TIMEOUT))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
shows() { screen_text "$1" | grep -qF -- "$2"; }
hides() { ! shows "$1" "$2"; }
wait_for() { wait_until shows "$1" "$2" || fail "copy $1 never showed: $2"; }
wait_gone() { wait_until hides "$1" "$2" || fail "copy $1 still shows: $2"; }

cell_attr() {
  tm capture-pane -e -p -t "$1" | LC_ALL=C awk -v row="$2" -v col="$3" -f "$HERE/cell_attr.awk"
}
# The selection bar (colour 07) is on the table row that shows the text: the
# row is found in the pane, and the first cell of the text is read.
bar_on() {
  local line row prefix col
  line="$(screen_text "$1" | grep -nF -- "$2" | head -1)" || return 1
  row="${line%%:*}"
  prefix="${line#*:}"
  prefix="${prefix%%"$2"*}"
  # Cells before the text: the characters, not the bytes, of the prefix.
  col=$(($(printf '%s' "$prefix" | LC_ALL=C tr -d '\200-\277' | wc -c) + 1))
  [ "$(cell_attr "$1" "$row" "$col")" = 07 ]
}
wait_bar() { wait_until bar_on "$1" "$2" || fail "copy $1: the bar is not on: $2"; }

# The terminal bell: the bytes each copy sends to its terminal are kept in a
# file of its own, and a beep is one BEL byte more there.
bells() { LC_ALL=C tr -cd '\007' <"$WORK/$1.out" | wc -c; }
bells_above() { [ "$(bells "$1")" -gt "$2" ]; }

sql() { sqlite3 -readonly "$1" "$2" 2>/dev/null; }
sql_is() { [ "$(sql "$1" "$2")" = "$3" ]; }
wait_sql() { wait_until sql_is "$@" || fail "$1: '$2' gave '$(sql "$1" "$2")', not '$3'"; }
JOBS="select JOBNO from records order by JOBNO"
COSTS="select JOBNO, ITEM, SUB, TYPE, DESCR from records order by key_COSNDX"
# Job cost records whose job is not in the job names file.
ORPHANS="attach 'JOBNAMES.DAT' as names;
  select count(*) from main.records c
  where not exists (select 1 from names.records j where j.JOBNO = c.JOBNO)"

# One burst of typing; the pause keeps bursts apart (an Esc with the next key
# right behind it would read as one escape sequence).
keys() {
  local copy="$1"
  shift
  tm send-keys -t "$copy" "$@"
  sleep 0.3
}
text() { tm send-keys -t "$1" -l "$2"; sleep 0.3; }
# Types a new text over a form field's old one and blanks the rest of it.
retype() { text "$1" "$2"; keys "$1" C-End; }

main_menu_waits() { wait_for "$1" "5. Quit"; }
job_cost_table() { keys "$1" 3 Enter; wait_for "$1" "JOB COST RECORDS"; }
job_names_table() {
  keys "$1" 2 Enter
  wait_for "$1" "3. Exit"
  keys "$1" Enter
  wait_for "$1" "JOB NAMES"
  wait_for "$1" "100   HOUSE"
}

# --- the data folder: five jobs, one or two job cost records each ---
cd "$WORK"
cat >jobs.csv <<'CSV'
JOBNO,NAME,OWNER
100,HOUSE,SMITH
200,GARAGE,JONES
300,BARN,BROWN
400,SHED,GREEN
500,PORCH,WHITE
CSV
cat >costs.csv <<'CSV'
JOBNO,ITEM,SUB,TYPE,DESCR,UNIT,ESTQTY,ESTAMT
100,1,1,E,EXCAVATION,CY,10,1000
100,2,1,L,FRAMING,HR,40,2000
200,1,1,M,CONCRETE,CY,5,500
300,1,1,S,ROOFING,SQ,12,1200
400,1,1,E,GRADING,SY,30,300
500,1,1,M,GRAVEL,TN,4,200
CSV
"$BIN" import jobs jobs.csv --create >/dev/null
"$BIN" import costs costs.csv >/dev/null
rm jobs.csv costs.csv

for copy in A B; do
  tm -f /dev/null new-session -d -s "$copy" -x 80 -y 25 \
    "TERM=xterm-256color $BIN; echo \"EXIT STATUS \$?\"; sleep 60"
  tm pipe-pane -t "$copy" -o "cat >>'$WORK/$copy.out'"
done
for copy in A B; do
  wait_for "$copy" "Press ENTER to continue..."
  keys "$copy" Enter
  wait_for "$copy" "MAIN MENU"
  main_menu_waits "$copy"
done

# --- 1. B's change written under A's open change form ---
job_cost_table A
wait_bar A "100     1   1 E HOUSE"
keys A Enter
wait_for A "Record will be Changed"
# A waits in the job number field while B writes, then goes through the key
# fields (their duplicate check reads the file again) and types.

job_cost_table B
wait_bar B "100     1   1 E HOUSE"
keys B Enter
wait_for B "Record will be Changed"
keys B Enter Enter Enter Enter
retype B TRENCHING
wait_for B "Descr    TRENCHING "
keys B Enter Enter Enter Enter Enter Enter Enter  # to the write step
wait_for B "100     1   1 E HOUSE                TRENCHING"
wait_gone B "Record will be Changed"
wait_sql JOBCOST.DAT "select DESCR from records where JOBNO = '100' and ITEM = 1" TRENCHING

keys A Enter Enter Enter Enter
retype A DIGGING
wait_for A "Descr    DIGGING "
keys A Enter Enter Enter Enter Enter Enter Enter
wait_for A "Program Stop"
wait_for A "'RECORD CHANGED BY ANOTHER USER'"
keys A Enter
wait_gone A "Program Stop"
wait_for A "Record will be Changed"  # the form stays open with A's text
wait_for A "Descr    DIGGING "
wait_sql JOBCOST.DAT "select DESCR from records where JOBNO = '100' and ITEM = 1" TRENCHING
# Through the whole form again, from the job number: refused again.
keys A Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter
wait_for A "Program Stop"
wait_for A "'RECORD CHANGED BY ANOTHER USER'"
keys A Enter
wait_gone A "Program Stop"
wait_sql JOBCOST.DAT "select DESCR from records where JOBNO = '100' and ITEM = 1" TRENCHING
# Leaving the form and opening the record again reads B's values.
keys A Escape
wait_gone A "Record will be Changed"
keys A Enter
wait_for A "Record will be Changed"
wait_for A "Descr    TRENCHING "
keys A Enter Enter Enter Enter
retype A DIGGING
wait_for A "Descr    DIGGING "
keys A Enter Enter Enter Enter Enter Enter Enter
wait_for A "100     1   1 E HOUSE                DIGGING"
wait_gone A "Record will be Changed"
hides A "Program Stop" || fail "A's second write was refused"
wait_sql JOBCOST.DAT "select DESCR from records where JOBNO = '100' and ITEM = 1" DIGGING
keys A Escape
wait_gone A "JOB COST RECORDS"
main_menu_waits A

# --- 2. a job deleted while the other copy adds a cost record for it ---
# (a) A deletes job 300 while B's addition for it waits at its last field:
# B's write comes second and is refused, nothing written.
wait_for B "100     1   1 E HOUSE                TRENCHING"
keys B Insert
wait_for B "Record will be Added"
text B 300; keys B Enter
wait_for B "NAME     BARN"  # the job is on file as B types
text B 2; keys B Enter; text B 1; keys B Enter; text B L; keys B Enter
text B FLOORING; keys B Enter; text B SF; keys B Enter
text B 100; keys B Enter; text B 900; keys B Enter
wait_for B "Est Amt        900.00"
keys B Enter Enter  # percent and quantity: the amount is B's last field

job_names_table A
keys A Down Down
wait_bar A "300   BARN"
keys A Delete
wait_for A "Press Enter to Delete"
keys A Enter
wait_gone A "Press Enter to Delete"
wait_gone A "300   BARN"
wait_sql JOBNAMES.DAT "$JOBS" "100
200
400
500"

keys B Enter
wait_for B "Program Stop"
wait_for B "'RECORD NOT FOUND'"
keys B Enter
wait_gone B "Program Stop"
wait_for B "Record will be Added"  # the form stays open, nothing written
keys B Escape
wait_gone B "Record will be Added"
wait_sql JOBCOST.DAT "$COSTS" "100|1|1|E|DIGGING
100|2|1|L|FRAMING
200|1|1|M|CONCRETE
400|1|1|E|GRADING
500|1|1|M|GRAVEL"

# (b) B adds a cost record for job 200, then A deletes the job: the cost
# record just added goes with the job's others.
keys B Insert
wait_for B "Record will be Added"
text B 200; keys B Enter
wait_for B "NAME     GARAGE"
text B 2; keys B Enter; text B 1; keys B Enter; text B L; keys B Enter
text B PLUMBING; keys B Enter; text B HR; keys B Enter
text B 20; keys B Enter; text B 800; keys B Enter
keys B Enter Enter Enter
wait_for B "200     2   1 L GARAGE               PLUMBING"
wait_gone B "Record will be Added"
wait_sql JOBCOST.DAT "select count(*) from records where JOBNO = '200'" 2

keys A Home Down
wait_bar A "200   GARAGE"
keys A Delete
wait_for A "Press Enter to Delete"
keys A Enter
wait_gone A "Press Enter to Delete"
wait_gone A "200   GARAGE"
wait_sql JOBNAMES.DAT "$JOBS" "100
400
500"
wait_sql JOBCOST.DAT "$COSTS" "100|1|1|E|DIGGING
100|2|1|L|FRAMING
400|1|1|E|GRADING
500|1|1|M|GRAVEL"
wait_sql JOBCOST.DAT "$ORPHANS" 0

# --- 3. A's job names page goes stale: B deletes the job under A's bar ---
wait_bar A "400   SHED"  # the bar kept its row after the delete
keys B Escape
wait_gone B "JOB COST RECORDS"
main_menu_waits B
job_names_table B
keys B Down
wait_bar B "400   SHED"
keys B Delete
wait_for B "Press Enter to Delete"
keys B Enter
wait_gone B "400   SHED"
wait_sql JOBNAMES.DAT "$JOBS" "100
500"

shows A "400   SHED" || fail "A's page was filled again before its Del"
before="$(bells A)"
keys A Delete
# Del on a job no longer on file: a beep and the page filled again from the
# file, and no delete confirmation.
stale_del_done() { hides A "400   SHED" || shows A "Press Enter to Delete"; }
wait_until stale_del_done || fail "A's Del on the deleted job did nothing"
hides A "Press Enter to Delete" || fail "A asked to delete a job no longer on file"
wait_until bells_above A "$before" || fail "A's Del on the deleted job did not beep"
wait_for A "100   HOUSE"
wait_for A "500   PORCH"
wait_sql JOBNAMES.DAT "select JOBNO, NAME, OWNER from records order by JOBNO" "100|HOUSE|SMITH
500|PORCH|WHITE"
wait_sql JOBCOST.DAT "$COSTS" "100|1|1|E|DIGGING
100|2|1|L|FRAMING
500|1|1|M|GRAVEL"
wait_sql JOBCOST.DAT "$ORPHANS" 0

# --- both copies end from the main menu ---
for copy in A B; do
  keys "$copy" Escape
  wait_for "$copy" "3. Exit"
  keys "$copy" Escape
  main_menu_waits "$copy"
  keys "$copy" Escape
done
for copy in A B; do wait_for "$copy" "EXIT STATUS 0"; done
echo "e2e two copies: ok"
