#pragma once
// A record's fields as the command line writes them: the names of the file's
// record description, text as UTF-8 without its trailing blanks, numbers in
// the shortest decimal form that reads back to the same value.
#include <optional>
#include <string>
#include <vector>

#include "platform/files/record_file.h"

namespace commands {

// One field's value, read from a record buffer.
struct Value {
  bool is_text = false;
  std::string text;   // is_text: UTF-8, trailing blanks gone
  double number = 0;  // !is_text
};

Value field_value(const files::FieldDef& field, const void* buffer);
std::vector<Value> record_values(const files::FileDef& def, const void* buffer);

// The shortest form that reads back to the same double ("0.1", "1225000",
// "-0.04999999999999993", "1e+20"), a whole number below 2^53 in plain
// digits ("100000"); "nan", "inf" or "-inf" for a value not finite.
std::string number_text(double value);

// The UTF-8 form of CP437 text; bytes below 0x80 stay as they are, as in the
// files' text columns.
std::string cp437_to_utf8(std::string_view cp437_text);

// The CP437 form of UTF-8 text (a command line's argument); none when it is
// no UTF-8 or holds a character that code page 437 lacks.
std::optional<std::string> utf8_to_cp437(std::string_view utf8_text);

// A job number given on the command line as the files hold it (code page
// 437); nullopt when no job on file can have it (a character code page 437
// lacks, or longer than a job number).
std::optional<std::string> job_number_text(std::string_view utf8_text);

}  // namespace commands
