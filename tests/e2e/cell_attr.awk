# Reads a pane captured with `tmux capture-pane -e -p` and prints the PC text
# attribute of the cell at screen row `row`, column `col` (both counted from
# 1) as two hex digits (bit 7 blink, bits 4-6 background, bits 0-3
# foreground), or "none" when the capture has no such cell. Run it with
# LC_ALL=C: it walks bytes, and a UTF-8 continuation byte starts no cell.
#
# The capture carries the SGR state from each cell to the next, across lines
# too, so the whole pane is read in order up to the cell. The colours come
# back from the terminal's numbers: curses numbers the eight colours black,
# red, green, yellow, blue, magenta, cyan, white, so red and blue, and yellow
# and cyan, trade places with the PC numbers; a bright colour is 90-97 (or
# 100-107), 38;5;8-15, or bold on one of the eight; the terminal's default
# colours stand for light grey on black, which is what the program tells
# curses they are. A colour no PC attribute has prints as "??".
#
# Only a cell with a character in it tells its foreground: blanks the
# terminal erased in a run keep the background they were erased with and the
# default foreground.
BEGIN {
  for (n = 128; n < 192; n++) continuation = continuation sprintf("%c", n)
  split("0 4 2 6 1 5 3 7", pc_colour, " ")  # pc_colour[curses colour + 1]
  reset()
}

function reset() { fg = -1; bg = -1; bold = 0; blink = 0; reverse = 0 }

function pc(colour) { return (colour >= 8 ? 8 : 0) + pc_colour[colour % 8 + 1] }

function attribute(f, b, t) {
  f = fg < 0 ? 7 : fg
  b = bg < 0 ? 0 : bg
  if (reverse) { t = f; f = b; b = t }
  if (bold && f < 8) f += 8
  if (f > 15 || b > 7) return "??"
  return sprintf("%02X", (blink ? 128 : 0) + 16 * pc(b) + pc(f))
}

# An extended colour after 38 or 48 (or 58, the underline's): 5;N is colour
# N of 256; 2;R;G;B is no PC colour. Returns the colour, and moves `at`
# past the sub-parameters it used.
function extended(p, n,   kind) {
  kind = p[at + 1] + 0
  if (kind == 5 && at + 2 <= n) { at += 2; return p[at] + 0 }
  if (kind == 2) at += 4
  return 256
}

function sgr(params,   p, n, v, c) {
  n = split(params, p, /[;:]/)
  if (n == 0) { reset(); return }
  for (at = 1; at <= n; at++) {
    v = p[at] + 0
    if (v == 0) reset()
    else if (v == 1) bold = 1
    else if (v == 22) bold = 0
    else if (v == 5 || v == 6) blink = 1
    else if (v == 25) blink = 0
    else if (v == 7) reverse = 1
    else if (v == 27) reverse = 0
    else if (v >= 30 && v <= 37) fg = v - 30
    else if (v >= 90 && v <= 97) fg = v - 90 + 8
    else if (v == 39) fg = -1
    else if (v >= 40 && v <= 47) bg = v - 40
    else if (v >= 100 && v <= 107) bg = v - 100 + 8
    else if (v == 49) bg = -1
    else if (v == 38 || v == 48 || v == 58) {
      c = extended(p, n)
      if (v == 38) fg = c
      else if (v == 48) bg = c
    }
  }
}

# Steps over the escape sequence at `i` of `line` and returns the index
# after it; an SGR sequence (CSI ... m without a private marker) changes the
# state. An OSC sequence runs to BEL or ESC \.
function escape(line, i,   kind, j, ch, len) {
  len = length(line)
  kind = substr(line, i + 1, 1)
  if (kind == "[") {
    for (j = i + 2; j <= len; j++) {
      ch = substr(line, j, 1)
      if (ch >= "@" && ch <= "~") break
    }
    params = substr(line, i + 2, j - i - 2)
    if (ch == "m" && params !~ /[<=>?]/) sgr(params)
    return j + 1
  }
  if (kind == "]") {
    for (j = i + 2; j <= len; j++) {
      ch = substr(line, j, 1)
      if (ch == "\007") return j + 1
      if (ch == "\033" && substr(line, j + 1, 1) == "\\") return j + 2
    }
    return len + 1
  }
  return i + 2
}

{
  column = 0
  len = length($0)
  for (i = 1; i <= len;) {
    ch = substr($0, i, 1)
    if (ch == "\033") {
      i = escape($0, i)
      continue
    }
    if (!index(continuation, ch)) {
      ++column
      if (NR == row && column == col) {
        print attribute()
        found = 1
        exit
      }
    }
    ++i
  }
}

END { if (!found) print "none" }
