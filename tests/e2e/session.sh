#!/bin/bash
# End-to-end: the built program in a real terminal (tmux), started in an empty
# folder, driven by keys, read back from the pane.
set -euo pipefail
BIN="$(realpath "$1")"
WORK="$(mktemp -d)"
SOCK="tavro-e2e-$$"
trap 'tmux -L "$SOCK" kill-server 2>/dev/null || true; rm -rf "$WORK"' EXIT

tm() { tmux -L "$SOCK" "$@"; }
screen_text() { tm capture-pane -p -t e2e; }
# Waits until the pane shows the text, or fails after 10 s.
wait_for() {
  for _ in $(seq 100); do
    if screen_text | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "FAIL: never saw: $1"; screen_text; exit 1
}
keys() { tm send-keys -t e2e "$@"; sleep 0.2; }

cd "$WORK"
tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "TERM=xterm-256color $BIN; echo \"EXIT STATUS \$?\"; sleep 30"

wait_for "JOB COST PROGRAM"
wait_for "Press ENTER to continue..."
keys Enter
wait_for "MAIN MENU"
wait_for "5. Quit"
keys 2 Enter
wait_for "3. Exit"
keys Escape
sleep 0.5
keys Escape
wait_for "EXIT STATUS 0"

for f in JOBNAMES.DAT JOBCOST.DAT JOBTRANS.DAT; do
  [ -f "$WORK/$f" ] || { echo "FAIL: $f was not created"; exit 1; }
done
echo "e2e session: ok"
