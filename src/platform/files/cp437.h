#pragma once
// Text columns of the data files hold UTF-8 so that the sqlite3 shell shows
// them; the record buffers hold code page 437 bytes. These two functions
// convert between them, and cp437 -> utf8 -> cp437 gives back every byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace files::detail {

// True when every byte is below 0x80: such text is the same in CP437 and UTF-8.
bool is_ascii(std::string_view text);

// Copies the part of the text that fits into dest[0..width) and pads it with
// blanks, as long as that part is plain ASCII. False, with dest partly
// written, when a byte of 0x80 or more turns up.
bool copy_ascii(std::string_view text, char* dest, std::size_t width);

// Appends the UTF-8 form of the CP437 bytes to out. Bytes below 0x80 stay as
// they are (the C0 controls too), so ASCII text is stored unchanged.
void cp437_to_utf8(std::string_view text, std::string& out);

// Writes the CP437 form of the `width` characters that start at byte `at` of
// the UTF-8 text into dest[0..width): blank-padded when the text ends first.
// A character without a CP437 code, or a malformed UTF-8 sequence (only
// possible when the file was edited by hand), becomes '?'. Returns the byte
// after them (the text's size when it ran out first).
std::size_t utf8_to_cp437_at(std::string_view utf8, std::size_t at, char* dest,
                             std::size_t width);

}  // namespace files::detail
