#!/bin/bash
# Writes the seed corpus of the fuzz targets into fuzz/corpus/ (committed;
# run this again after changing the list). Each seed is one file; its bytes
# are given with printf's %b escapes (\x1b is Esc, \r Enter).
set -euo pipefail
cd "$(dirname "$0")"

seed() {  # seed TARGET NAME BYTES
  mkdir -p "corpus/$1"
  printf '%b' "$3" >"corpus/$1/$2"
}
keys() { seed key_decoder "$@"; }
pic() { seed picture "$@"; }
edit() { seed field_editor "$@"; }

rm -rf corpus

# --- key decoder: what real terminals send -------------------------------
# Plain bytes and the control keys.
keys letters 'aZ q'
keys enter-tab-backspace '\r\t\x7f'
keys ctrl-backspace-bs '\x08'
keys ctrl-space-nul '\x00'
keys ctrl-c-break '\x03'
keys ctrl-q '\x11'
keys ctrl-a-z '\x01\x1a'
keys lf-windows-ctrl-enter '\n'
keys ctrl-backslash '\x1c\x1d\x1e\x1f'
keys several-in-one-read 'ab\x1b[Ac'
# Esc and Alt.
keys esc '\x1b'
keys esc-esc '\x1b\x1b'
keys alt-letters '\x1ba\x1bA\x1bz'
keys alt-digit-enter '\x1b1\x1b\r'
keys alt-ctrl-c '\x1b\x03'
keys esc-o '\x1bO'
keys esc-bracket '\x1b['
# Cursor and editing keys, xterm normal and application mode, tmux.
keys arrows '\x1b[A\x1b[B\x1b[C\x1b[D'
keys arrows-ss3 '\x1bOA\x1bOB\x1bOC\x1bOD'
keys home-end '\x1b[H\x1b[F\x1bOH\x1bOF'
keys home-end-tilde '\x1b[1~\x1b[4~'
keys ins-del-pgup-pgdn '\x1b[2~\x1b[3~\x1b[5~\x1b[6~'
keys shift-tab '\x1b[Z'
keys ctrl-pgup-pgdn '\x1b[5;5~\x1b[6;5~'
keys ctrl-arrows '\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[1;5B'
keys ctrl-home-end '\x1b[1;5H\x1b[1;5F\x1b[1;5~'
keys shift-alt-up '\x1b[1;2A\x1b[1;3A'
keys lock-bits '\x1b[1;69D\x1b[1;133D'
# Function keys, the fallbacks F2/F3, the Linux console.
keys f1-f4-ss3 '\x1bOP\x1bOQ\x1bOR\x1bOS'
keys f1-f4-csi '\x1b[P\x1b[Q\x1b[R\x1b[S'
keys f5-f12 '\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~'
keys f1-f5-tilde '\x1b[11~\x1b[12~\x1b[13~\x1b[14~'
keys modified-f '\x1b[1;2P\x1b[1;5P\x1b[1;3P\x1b[15;2~\x1b[24;5~\x1b[20;3~'
keys shift-f2-f3 '\x1b[1;2Q\x1b[1;2R\x1b[1;5Q'
keys old-xterm-shift-f1 '\x1bO2P'
keys linux-console-f '\x1b[[A\x1b[[E\x1b[[Z'
# Keypad in application mode.
keys keypad '\x1bOj\x1bOm\x1bOk\x1bOM\x1bOp\x1bOy\x1bOn\x1bOo\x1bOl\x1bOX'
keys shift-keypad '\x1bO2m\x1bO1;2k'
# xterm modifyOtherKeys level 2.
keys mok-ctrl-enter-esc '\x1b[27;5;13~\x1b[27;5;27~'
keys mok-shift-enter-esc '\x1b[27;2;13~\x1b[27;2;27~'
keys mok-backspace-space '\x1b[27;2;127~\x1b[27;2;32~\x1b[27;5;32~'
keys mok-ctrl-c-q '\x1b[27;5;99~\x1b[27;6;99~\x1b[27;5;113~'
keys mok-letters-digit '\x1b[27;3;97~\x1b[27;2;97~\x1b[27;5;49~'
# The kitty keyboard protocol and tmux's extended keys.
keys kitty-ctrl-enter-esc '\x1b[13;5u\x1b[27;5u'
keys kitty-shift-enter-esc '\x1b[13;2u\x1b[27;2u\x1b[27u'
keys kitty-backspace-space '\x1b[127;5u\x1b[127;2u\x1b[32;5u'
keys kitty-ctrl-c-q '\x1b[99;5u\x1b[113;5u'
keys kitty-alt-shift-tab '\x1b[97;3u\x1b[9;2u'
keys kitty-keypad '\x1b[57414u\x1b[57414;5u\x1b[57411u\x1b[57412u\x1b[57413u\x1b[57412;2u\x1b[57399u\x1b[57423u'
keys kitty-prtsc-pause-f13 '\x1b[57361;5u\x1b[57362;5u\x1b[57376u'
keys kitty-events '\x1b[99;5:3u\x1b[99;5:1u\x1b[99;5:2u'
keys kitty-alternate-key '\x1b[97:65;3u'
keys kitty-text-key '\x1b[233u'
# rxvt: Shift and Ctrl arrows, the ^ and $ forms of the editing and F keys.
keys rxvt-shift-arrows '\x1b[a\x1b[b\x1b[c\x1b[d'
keys rxvt-ctrl-arrows '\x1bOa\x1bOb\x1bOc\x1bOd'
keys rxvt-home-end '\x1b[7~\x1b[8~\x1b[7^\x1b[8^\x1b[7$\x1b[8$'
keys rxvt-ctrl-pgup-pgdn '\x1b[5^\x1b[6^\x1b[5$\x1b[6$'
keys rxvt-ins-del '\x1b[2^\x1b[3^\x1b[2$\x1b[3$'
keys rxvt-shift-f '\x1b[23~\x1b[25~\x1b[26~\x1b[28~\x1b[34~\x1b[23$\x1b[24$'
keys rxvt-ctrl-f '\x1b[11^\x1b[13^\x1b[24^\x1b[11@\x1b[24@'
keys rxvt-backspace '\x08\x7f'
# The terminal's answers to the start-up queries.
keys device-attributes '\x1b[?62;22c\x1b[>41;379;0c'
keys kitty-flags-reply '\x1b[?1u\x1b[?0u'
# Typed UTF-8.
keys utf8-latin 'é ñ \xc2\xa0 β'
keys utf8-frames '╔═╗░▒▓☺'
keys utf8-no-code '€😀\xc2\x85'
keys utf8-broken '\xc3a\x80\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x95'
keys alt-non-letter '\x1b\xc3\xa9'
# Unknown and broken sequences.
keys unknown '\x1b[99X\x1b[1;5Y\x1b[99~\x1bOz'
keys bracketed-paste '\x1b[200~typed\x1b[201~'
keys intermediate '\x1b[1$x'
keys overlong '\x1b[1111111111111111111111111111111111111111A'
keys huge-number '\x1b[99999999999999999999;5u'
keys broken-by-ctrl-c '\x1b[12\x03'
keys broken-by-esc '\x1b[1;5\x1b[A'
keys broken-by-character '\x1b[1\xc3\xa9'
keys unfinished '\x1b[1;5'
keys unknown-then-letter '\x1b[99Xq'

# --- picture: the pictures of the screens and reports, with values --------
for p in N3.0 N1.3 N7.3 N9.2 N9.3 N10.2 N11.2 N12.2 N6.3- N7.2- N7.3- N8.3- N9.2- N10.2- N11.2-; do
  pic "$p-typical" "$p\n1234.565\n"
  pic "$p-negative" "$p\n-0.125\n"
  pic "$p-carry" "$p\n9.995\n"
  pic "$p-too-wide" "$p\n-999999999999.995\n"
done
pic halves-binary 'N3.2\n2.675\n'
pic half-at-digit-15 'N15.0\n100000000000005\n'
pic fourteen-digits 'N13.2\n1234567890123.45\n'
pic fraction-14 'N1.14\n0.123456789012346\n'
pic negative-zero 'N3.2-\n-0\n'
pic rounds-to-zero 'N3.0-\n-0.4\n'
pic nan 'N7.2-\nnan\n'
pic infinity 'N9.2\n-inf\n'
pic huge 'N3.2\n1e300\n'
pic tiny 'N3.2\n4.9e-324\n'
pic largest 'N40.20-\n0x1.fffffffffffffp+1023\n'
pic raw-bits 'N7.2-\n=\x01\x02\x03\x04\x05\x06\xf0\x7f\n'
for w in 1 2 5 10 18 20 25; do
  pic "S$w-text" "S$w\n42\nMAPLE STREET RENOVATION PHASE 2"
done
pic string-number 'S10\n-1.2345678901234e-308\n'
pic string-empty 'S0\n0\n'
pic date 'D\n20260105\n'
pic date-december 'D\n19891231\n'
pic date-no-date 'D\n0\n'
pic date-too-large 'D\n1e19\n'
pic parse-text 'N5.2-\n0\n   12.50-'
pic parse-asterisks 'N5.2-\n0\n*********'

# --- field editor: typed keys in the fields of the forms ------------------
# Control bytes are editing keys (see field_editor_fuzz.cpp): \x01 Home,
# \x02 Left, \x03 Ctrl-Home, \x04 Del, \x05 End, \x06 Right, \x07 Ctrl-End,
# \x08 Backspace, \t Tab, \x0b Shift-Tab, \r Enter, \x11 Ins, \x14 Esc.
edit calculator 'N7.2-\n0\n125\r'
edit decimals 'N7.2-\n0\n12.5\r'
edit minus-completes 'N7.2-\n0\n42-'
edit plus 'N9.2-\n-12.5\n3+'
edit backspace 'N7.3\n125\n\x08\x08\r'
edit backspace-decimals 'N7.3\n12.345\n.9\x08\x08\r'
edit overwrite 'N3.0\n123\n\x02\x029\r'
edit insert 'N9.2I\n1234.5\n\x0212\r'
edit del 'N6.3-\n12.5\n\x04\x04\r'
edit ctrl-home 'N7.2-\n-12.5\n\x035\r'
edit ctrl-end 'N9.2\n1234.56\n\x02\x07\r'
edit home-end-tabs 'N11.2-\n1\n\x01\t\t\x0b\x05\r'
edit percent 'N1.3\n0\n.25\r'
edit full-integer 'N3.0\n0\n1234\r'
edit space-is-zero 'N7.2-\n0\n1 \x00\r'
edit letter-beeps 'N7.2-\n0\nx\r'
edit escape-restores 'N7.2-\n5\n99\x14\r'
edit unsigned-negative 'N3.0\n-7\n\x08\r'
edit asterisks 'N3.0\n12345\n1\r'
edit keypad 'N7.2-\n0\n\x0e\x0a\x0c\r'
edit string-type 'S10\n\nHELLO\r'
edit string-upper 'S5U\nab\n\x01xyé\r'
edit string-insert 'S10I\nJELLO\n\x01ABCDEFGHIJ\r'
edit string-edit 'S20\nMAPLE STREET\n\x05\x08\x08\x04\x01\x06\x06\x11X\r'
edit string-tabs 'S25\n\n\t\tA\x0bB\x07\r'
edit string-width-1 'S1\nY\nN\r'
edit date 'D\n20260105\n12/31/89\r'
edit date-blank 'D\n20260105\n\x03\r'
edit date-invalid 'D\n20260105\n13/45/xx\r'
