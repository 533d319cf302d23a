#!/bin/bash
# End-to-end: a user's working day with the built program in a real terminal
# (tmux), started in an empty folder, driven by keys and read back from the
# pane and the files: two jobs and their listing, a cost record, two
# transactions entered and posted, and the quantities report, each printed
# report checked.
set -euo pipefail
BIN="$(realpath "$1")"
WORK="$(mktemp -d)"
SOCK="tavro-e2e-$$"
trap 'tmux -L "$SOCK" kill-server 2>/dev/null || true; rm -rf "$WORK"' EXIT

tm() { tmux -L "$SOCK" "$@"; }
screen_text() { tm capture-pane -p -t e2e; }
fail() { echo "FAIL: $*"; screen_text; exit 1; }
# Waits until the pane shows the text, or fails after 10 s.
wait_for() {
  for _ in $(seq 100); do
    if screen_text | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "never saw: $1"
}
# Each call is one burst of typing; the pause after it lets the program
# answer before the next burst (the job cost table's locator treats keys that
# arrive together as fast typing).
keys() { tm send-keys -t e2e "$@"; sleep 0.3; }
text() { tm send-keys -t e2e -l "$1"; sleep 0.3; }

cd "$WORK"
tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "TERM=xterm-256color $BIN; echo \"EXIT STATUS \$?\"; sleep 60"

# --- the title and the main menu ---
wait_for "JOB COST PROGRAM"
wait_for "Press ENTER to continue..."
keys Enter
wait_for "MAIN MENU"
wait_for "5. Quit"

# --- two jobs through the job names table (the empty file opens the form) ---
keys 2 Enter
wait_for "3. Exit"
keys Enter
wait_for "Record will be Added"
text "100"; keys Enter; text "HOUSE ON HILL"; keys Enter; text "SMITH"; keys Enter
wait_for "HOUSE ON HILL"
keys Insert
wait_for "Record will be Added"
text "200"; keys Enter; text "GARAGE"; keys Enter; keys Enter
wait_for "GARAGE"
screen_text | grep -q "100   HOUSE ON HILL" || fail "job 100 not on its row"
keys Escape
wait_for "3. Exit"
# The job name listing goes to the printer; the menu waits again.
keys 2 Enter
for _ in $(seq 50); do [ -s PRINTER.PRN ] && break; sleep 0.1; done
[ -s PRINTER.PRN ] || fail "the job name listing was not printed"
wait_for "3. Exit"
keys Escape
wait_for "5. Quit"

# --- a job cost record through the job cost table ---
keys 3 Enter
wait_for "JOB COST RECORDS"
text "100"; keys Enter          # job on file: its name fills the name display
text "1"; keys Enter; text "1"; keys Enter
text "E"; keys Enter             # the cost type
text "EXCAVATION"; keys Enter; text "CY"; keys Enter
text "10"; keys Enter; text "1000"; keys Enter
keys Enter; keys Enter; keys Enter  # percent, quantity, amount: the record is added
wait_for "EXCAVATION"
screen_text | grep -q "100     1   1 E HOUSE ON HILL" || fail "job cost row not shown"
keys Escape
wait_for "5. Quit"

# --- two transactions (the empty file opens the additions form, which opens the item lookup) ---
keys Enter
wait_for "4. Process Transactions"
keys Enter
wait_for "Locator:"            # the job cost table as the item lookup
wait_for "EXCAVATION"
keys Enter                     # pick the record under the bar
wait_for "Reference"
text "INV-1"; keys Enter; text ".5"; keys Enter; text "4"; keys Enter; text "400"; keys Enter
wait_for "INV-1"
keys Insert
wait_for "Locator:"
keys Enter                     # the same job cost record
sleep 0.3
keys Enter                     # the reference starts as INV-1
text ".25"; keys Enter; text "2"; keys Enter; text "200"; keys Enter
wait_for "200.00"
keys Escape
wait_for "4. Process Transactions"

# --- posting ---
keys 4 Enter
wait_for "POST TRANSACTIONS"
keys Enter
wait_for "4. Process Transactions"
[ "$(sqlite3 JOBTRANS.DAT 'select count(*) from records')" = 0 ] || fail "transactions left after posting"
# Entries now opens the additions form at once: the file is empty. Esc out
# of the lookup ends the form, and the table with it.
keys 1 Enter
wait_for "Locator:"
keys Escape
wait_for "4. Process Transactions"
keys Escape
wait_for "5. Quit"

# --- the job cost form shows the new actuals ---
keys 3 Enter
wait_for "JOB COST RECORDS"
keys Enter
wait_for "Record will be Changed"
screen_text | grep -q "Percent  *0.750" || fail "percent not posted"
screen_text | grep -q "Quantity  *6.000" || fail "quantity not posted"
screen_text | grep -q "Amount  *600.00" || fail "amount not posted"
keys Escape
keys Escape
wait_for "5. Quit"

# --- the quantities report for job 100 from the reports menu ---
keys 4 Enter
wait_for "JOB COST REPORTS"
keys Enter
wait_for "JOB TO PRINT"
text "100"; keys Enter
sleep 0.5
keys Escape
wait_for "7. Exit"
keys Escape
wait_for "5. Quit"
keys Escape
wait_for "EXIT STATUS 0"

for f in JOBNAMES.DAT JOBCOST.DAT JOBTRANS.DAT PRINTER.PRN; do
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
