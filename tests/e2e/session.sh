#!/bin/bash
# End-to-end: a user's working day with the built program in a real terminal
# (tmux), started in an empty folder, driven by keys and read back from the
# pane (its text, and the colours of a few cells) and the files: two jobs and
# their listing, a cost record, two transactions entered and posted, and the
# quantities report, each printed report checked.
set -euo pipefail
BIN="$(realpath "$1")"
HERE="$(dirname "$(realpath "$0")")"
WORK="$(mktemp -d)"
SOCK="tavro-e2e-$$"
trap 'tm kill-server 2>/dev/null || true; rm -rf "$WORK"' EXIT
# How long one wait may take: generous, for a sanitizer build on a busy machine.
TIMEOUT="${E2E_TIMEOUT:-30}"

tm() { tmux -L "$SOCK" "$@"; }
screen_text() { tm capture-pane -p -t e2e; }
fail() { echo "FAIL: $*"; screen_text; exit 1; }

# --- waiting for a new state ---
# Every step below sends keys and then waits for something those keys bring
# about: a text that was not on the screen before (or one that was, gone), a
# cell's colour, or the record files and the printer spool as they must be
# afterwards. The next keys go only to a program that has finished the step.

# Runs the command until it succeeds; false after TIMEOUT seconds.
wait_until() {
  local deadline=$((SECONDS + TIMEOUT))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
shows() { screen_text | grep -qF -- "$1"; }
hides() { ! shows "$1"; }
wait_for() { wait_until shows "$1" || fail "never saw: $1"; }
wait_gone() { wait_until hides "$1" || fail "still shows: $1"; }

# The PC attribute (two hex digits) of the cell at screen row $1, column $2,
# both from 1, taken from the pane's escape sequences.
cell_attr() {
  tm capture-pane -e -p -t e2e | LC_ALL=C awk -v row="$1" -v col="$2" -f "$HERE/cell_attr.awk"
}
attr_is() { [ "$(cell_attr "$1" "$2")" = "$3" ]; }
# Waits until the cell at row $1, column $2 has attribute $3. Only a cell with
# a character in it shows its foreground.
wait_attr() {
  wait_until attr_is "$@" || fail "row $1, column $2 in colour $(cell_attr "$1" "$2"), not $3"
}

# What a query on a record file gives; read-only, so that a missing file is an
# error rather than a new empty one.
sql() { sqlite3 -readonly "$1" "$2" 2>/dev/null; }
sql_is() { [ "$(sql "$1" "$2")" = "$3" ]; }
wait_sql() { wait_until sql_is "$@" || fail "$1: '$2' gave '$(sql "$1" "$2")', not '$3'"; }
spool_has_lines() { [ -f PRINTER.PRN ] && [ "$(wc -l <PRINTER.PRN)" -ge "$1" ]; }
wait_printed() { wait_until spool_has_lines "$1" || fail "the printer has not got $1 lines"; }

# Each call is one burst of typing; the pause after it keeps bursts apart
# (an Esc with the next key right behind it would read as one escape
# sequence, and the job cost table's locator treats keys that arrive together
# as fast typing).
keys() { tm send-keys -t e2e "$@"; sleep 0.3; }
text() { tm send-keys -t e2e -l "$1"; sleep 0.3; }

# The main menu (rows 6-20, columns 16-65) waiting with item 1 under the
# highlight bar, the other items in the painted area's colour.
main_menu_waits() {
  wait_for "5. Quit"
  wait_attr 10 32 07
  wait_attr 12 32 70
}

cd "$WORK"
tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "TERM=xterm-256color $BIN; echo \"EXIT STATUS \$?\"; sleep 60"

# --- the title and the main menu ---
wait_for "Press ENTER to continue..."
wait_for "JOB COST PROGRAM"
wait_attr 2 2 10   # the title window's frame, black on blue
wait_attr 7 34 1E  # "JOB COST PROGRAM", yellow on blue
keys Enter
wait_gone "JOB COST PROGRAM"
wait_for "MAIN MENU"
wait_attr 6 16 1B  # the frame, light cyan on blue
wait_attr 7 37 1E  # "MAIN MENU", yellow on blue
main_menu_waits

# --- two jobs through the job names table (the empty file opens the form) ---
keys 2 Enter
wait_for "3. Exit"
keys Enter
wait_for "Record will be Added"
text "100"; keys Enter; text "HOUSE ON HILL"; keys Enter; text "SMITH"; keys Enter
# The table's row: the form has number, name and owner on rows of their own.
wait_for "100   HOUSE ON HILL        SMITH"
wait_gone "Record will be Added"
keys Insert
wait_for "Record will be Added"
text "200"; keys Enter; text "GARAGE"; keys Enter; keys Enter
wait_for "200   GARAGE"
wait_gone "Record will be Added"
screen_text | grep -A1 -F "100   HOUSE ON HILL" | grep -qF "200   GARAGE" ||
  fail "jobs 100 and 200 not on rows of their own, in order"
wait_sql JOBNAMES.DAT "select JOBNO, NAME, OWNER from records order by JOBNO" \
  "100|HOUSE ON HILL|SMITH
200|GARAGE|"
keys Escape
wait_gone "HOUSE ON HILL"
wait_for "3. Exit"
# The job name listing goes to the printer: one page of 66 lines.
keys 2 Enter
wait_printed 66
wait_attr 17 35 07             # the menu waits again, item 1 highlighted
keys Escape
wait_gone "JOB NAMES"
main_menu_waits

# --- a job cost record through the job cost table (the empty file opens the form) ---
keys 3 Enter
wait_for "Record will be Added"
text "100"; keys Enter          # job on file: its name fills the name display
text "1"; keys Enter; text "1"; keys Enter
text "E"; keys Enter             # the cost type
text "EXCAVATION"; keys Enter; text "CY"; keys Enter
text "10"; keys Enter; text "1000"; keys Enter
keys Enter; keys Enter; keys Enter  # percent, quantity, amount: the record is added
# The table's row; the form shows the description on a row of its own.
wait_for "100     1   1 E HOUSE ON HILL        EXCAVATION         CY"
wait_gone "Record will be Added"
wait_sql JOBCOST.DAT "select JOBNO, ITEM, SUB, TYPE, NAME, DESCR, UNIT, ESTQTY, ESTAMT from records" \
  "100|1|1|E|HOUSE ON HILL|EXCAVATION|CY|10.0|1000.0"
# The table (rows 2-24, columns 8-73): the selection bar on the record's row,
# the locator's band, the headings and the title in their colours.
wait_attr 6 12 07
wait_attr 3 12 70
wait_attr 4 12 5E
wait_attr 3 54 5B
keys Escape
wait_gone "JOB COST RECORDS"
main_menu_waits

# --- two transactions (the empty file opens the additions form, which opens the item lookup) ---
keys Enter
wait_for "4. Process Transactions"
keys Enter
wait_for "Locator:"            # the job cost table as the item lookup
wait_attr 6 12 07              # its bar on the record
keys Enter                     # pick the record under the bar
wait_gone "Locator:"
wait_for "DESC    EXCAVATION"  # the additions form filled from the record
text "INV-1"; keys Enter; text ".5"; keys Enter; text "4"; keys Enter; text "400"; keys Enter
wait_for "100     1   1 E EXCAVATION         CY INV-1      0.500      4.000      400.00"
wait_gone "Record will be Added"
keys Insert
wait_for "Locator:"
wait_attr 6 12 07
keys Enter                     # the same job cost record
wait_gone "Locator:"
wait_for "DESC    EXCAVATION"
keys Enter                     # the reference starts as INV-1
text ".25"; keys Enter; text "2"; keys Enter; text "200"; keys Enter
wait_for "100     1   1 E EXCAVATION         CY INV-1      0.250      2.000      200.00"
wait_gone "Record will be Added"
wait_sql JOBTRANS.DAT "select TJOBNO, TREF, TPCNT, TQTY, TAMT from records order by recno" \
  "100|INV-1|0.5|4.0|400.0
100|INV-1|0.25|2.0|200.0"
keys Escape
wait_for "4. Process Transactions"  # the table covered the menu

# --- posting ---
keys 4 Enter
wait_for "POST TRANSACTIONS"
keys Enter
wait_gone "POST TRANSACTIONS"
# The run has ended: the transactions are gone and the record holds them.
wait_sql JOBTRANS.DAT "select count(*) from records" 0
wait_sql JOBCOST.DAT "select PRCENT, ACTQTY, ACTAMT from records" "0.75|6.0|600.0"
# The journal holds both, in the order posted (equal keys by record number),
# with the cost record's figures before and after each.
wait_sql JOBPOST.DAT "select RUN, LINE, TJOBNO, TREF, TQTY, PCTBEF, PCTAFT, AMTAFT from records order by key_RUNKY" \
  "1|1|100|INV-1|4.0|0.0|0.5|400.0
1|2|100|INV-1|2.0|0.5|0.75|600.0"
wait_for "1. Entries"          # the posting window covered it
wait_attr 15 28 07             # the menu waits with item 1 highlighted
# Entries now opens the additions form at once: the file is empty. Esc out
# of the lookup ends the form, and the table with it.
keys 1 Enter
wait_for "Locator:"
keys Escape
wait_gone "Locator:"
wait_for "4. Process Transactions"
keys Escape
wait_gone "4. Process Transactions"
main_menu_waits

# --- the job cost form shows the new actuals ---
keys 3 Enter
wait_for "JOB COST RECORDS"
wait_attr 6 12 07
keys Enter
wait_for "Record will be Changed"
screen_text | grep -q "Percent  *0.750" || fail "percent not posted"
screen_text | grep -q "Quantity  *6.000" || fail "quantity not posted"
screen_text | grep -q "Amount  *600.00" || fail "amount not posted"
keys Escape
wait_gone "Record will be Changed"
keys Escape
wait_gone "JOB COST RECORDS"
main_menu_waits

# --- the quantities report for job 100 from the reports menu ---
keys 4 Enter
wait_for "JOB COST REPORTS"
keys Enter
wait_for "JOB TO PRINT"
text "100"; keys Enter
wait_printed 132               # the listing's page and the report's
keys Escape
wait_gone "JOB TO PRINT"
wait_for "7. Exit"
keys Escape
wait_gone "JOB COST REPORTS"
main_menu_waits
keys Escape
wait_for "EXIT STATUS 0"

for f in JOBNAMES.DAT JOBCOST.DAT JOBTRANS.DAT JOBPOST.DAT PRINTER.PRN; do
  [ -f "$WORK/$f" ] || fail "$f was not made"
done

# The printer got two reports of one page (66 lines) each: the job name
# listing with both jobs, then the quantities report for job 100 with its
# header, detail line and the totals of the posted figures, each line as the
# layout puts it.
python3 - "$WORK/PRINTER.PRN" <<'PY'
import sys, datetime
data = open(sys.argv[1], 'rb').read()
assert data.count(b'\n') == 132, data.count(b'\n')
end_of_listing = 0
for _ in range(66):
    end_of_listing = data.index(b'\n', end_of_listing) + 1
today = datetime.date.today()
date = f"{today.month:2d}/{today.day:02d}/{today.year % 100:02d}".encode()
def line(*parts):
    out = bytearray()
    for col, text in parts:
        out += b' ' * (col - 1 - len(out)) + text
    return bytes(out)
def check(report, expected):
    assert report.startswith(b'\r'), "a report starts with a CR"
    lines = [l.strip(b'\r') for l in report.split(b'\n')]
    for want in expected:
        assert want in lines, "missing line:\n%r\nin\n%s" % (want, b'\n'.join(lines).decode('cp437'))
check(data[:end_of_listing], [
    line((33, b'JOB NAME LISTING'), (71, date)),
    line((2, b'NO.'), (13, b'NAME'), (39, b'OWNER')),
    line((2, b'100  '), (13, b'HOUSE ON HILL       '), (39, b'SMITH' + b' ' * 20)),
    line((2, b'200  '), (13, b'GARAGE' + b' ' * 14), (39, b' ' * 25)),
])
# The quantities report byte for byte, from its layout: the single CR before
# the report, then each section's lines (a line that carries characters at its
# full width, an LF ending each line, a CR after it when the next line carries
# characters and after the last line, one more CR ending the section), then the
# page padding (a CR and the line feeds that fill the 56 body lines) and the
# footer.
def section(*lines):
    out = bytearray()
    for n, text in enumerate(lines):
        out += text or b''
        out += b'\n'
        last = n == len(lines) - 1
        if last or lines[n + 1]:
            out += b'\r'
    return bytes(out + b'\r')
def wide(text, width=105):
    assert len(text) <= width
    return text + b' ' * (width - len(text))
header = section(
    None, None,
    wide(line((1, b'Job No.'), (9, b'100  '), (46, b'JOB COST BY QUANTITIES'), (98, date))),
    wide(line((1, b'Name'), (9, b'HOUSE ON HILL       ')), 28),
    wide(line((1, b'Owner'), (9, b'SMITH' + b' ' * 20)), 33),
    wide(line((38, b'-------------- ACTUAL --------------'), (78, b'--------- ESTIMATED --------'))),
    wide(line((1, b'ITM'), (5, b'SUB'), (9, b'T'), (12, b'DESCRIPTION'), (31, b'UN'), (38, b'QUANTITY'),
              (51, b'UNIT-COST'), (64, b'TOTAL-COST'), (82, b'UNIT-COST'), (96, b'TOTAL-COST'))),
    b'=' * 105)
body = [
    section(b'  1'),
    section(wide(line((5, b'  1'), (9, b'E'), (12, b'EXCAVATION        '), (31, b'CY'),
                      (35, b'      6.000 '), (48, b'     100.000 '), (62, b'      600.00 '),
                      (78, b'      100.000'), (92, b'        600.00')))),
    section(wide(line((12, b'* * *  ITEM TOTALS'), (61, b'       600.00 '), (92, b'        600.00'))), None),
    section(wide(line((12, b'* * *  JOB TOTALS'), (60, b'        600.00 '), (91, b'         600.00')))),
]
body_lines = 1 + 1 + 2 + 1
footer = b'\r' + b'\n' * (56 - body_lines) + section(None, None)
expected = b'\r' + header + b''.join(body) + footer
# The listing's footer ends with its two CRs after its last line feed.
assert data[end_of_listing:end_of_listing + 2] == b'\r\r'
report = data[end_of_listing + 2:]
if report != expected:
    at = next(k for k in range(min(len(report), len(expected)) + 1)
              if k >= len(report) or k >= len(expected) or report[k] != expected[k])
    sys.exit("the quantities report differs at byte %d:\n got %r\nwant %r" %
             (at, report[max(0, at - 40):at + 40], expected[max(0, at - 40):at + 40]))
PY
echo "e2e session: ok"
