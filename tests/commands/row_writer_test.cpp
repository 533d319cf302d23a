// The row writer against the table writer it stands in for: the same rows,
// field for field, give the same bytes in CSV and JSON, over more than one
// chunk, with every CP437 character, the characters CSV quotes and JSON
// escapes, and numbers of every form.
#include "commands/row_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "commands/fields.h"

namespace {

using commands::Format;

struct Field {
  enum class Kind { Cp437, Utf8, Number, Blank } kind;
  std::string text;
  double number = 0;
};

std::vector<std::vector<Field>> rows() {
  using K = Field::Kind;
  std::string every_character;
  for (int c = 0; c < 256; ++c) every_character += static_cast<char>(c);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<Field>> out;
  for (int i = 0; i < 200; ++i) {  // about 100 KiB of CSV: past a chunk
    out.push_back({{K::Cp437, every_character.substr(i % 7)},
                   {K::Cp437, i % 2 ? "GRAVEL, FINE" : "SAY \"AH\"\r\nTWICE"},
                   {K::Utf8, i % 3 ? "type total" : "a,\"b\"\t\x01"},
                   {K::Number, "", i * 0.01},
                   {K::Blank, ""}});
  }
  for (const double v : {0.0, -0.0, 1e5, 1225000.0, 0.55 - 0.6, 1e-7, 1e21, 0.1, -5.25,
                         std::numeric_limits<double>::quiet_NaN(), inf, -inf})
    out.push_back(
        {{K::Cp437, ""}, {K::Cp437, "X"}, {K::Utf8, ""}, {K::Number, "", v}, {K::Blank, ""}});
  return out;
}

// The rows through TableWriter, each field made a Value as a command makes it.
void write_with_table_writer(commands::Output& out, Format format) {
  const std::vector<std::string> columns = {"JOB", "DESCR", "LINE", "BAC", "ITEM"};
  commands::TableWriter table(out, format, columns);
  for (const auto& row : rows()) {
    std::vector<commands::Value> values;
    for (const Field& f : row) {
      switch (f.kind) {
        case Field::Kind::Cp437:
          values.push_back({true, commands::cp437_to_utf8(f.text), 0});
          break;
        case Field::Kind::Utf8:
          values.push_back({true, f.text, 0});
          break;
        case Field::Kind::Number:
          values.push_back({false, "", f.number});
          break;
        case Field::Kind::Blank:
          values.push_back(format == Format::Json ? commands::Value{false, "", std::nan("")}
                                                  : commands::Value{true, "", 0});
          break;
      }
    }
    table.row(values);
  }
  table.finish();
}

void write_with_row_writer(commands::Output& out, Format format) {
  commands::RowWriter writer(out, format, {"JOB", "DESCR", "LINE", "BAC", "ITEM"});
  for (const auto& row : rows()) {
    for (const Field& f : row) {
      switch (f.kind) {
        case Field::Kind::Cp437:
          writer.cp437_text(f.text);
          break;
        case Field::Kind::Utf8:
          writer.text(f.text);
          break;
        case Field::Kind::Number:
          writer.number(f.number);
          break;
        case Field::Kind::Blank:
          writer.blank();
          break;
      }
    }
    writer.end_row();
  }
  writer.finish();
}

class RowWriterTest : public commands_test::FolderTest {};

TEST_F(RowWriterTest, SameBytesAsTheTableWriterInCsvAndJson) {
  for (const Format format : {Format::Csv, Format::Json}) {
    const std::string want_path = dir_ + "/table", got_path = dir_ + "/rows";
    {
      commands::Output want(want_path), got(got_path);
      write_with_table_writer(want, format);
      write_with_row_writer(got, format);
      want.commit();
      got.commit();
    }
    const std::string want = commands_test::read_file(want_path);
    const std::string got = commands_test::read_file(got_path);
    EXPECT_GT(want.size(), 64u * 1024);
    const auto at = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
    EXPECT_TRUE(got == want) << (format == Format::Json ? "JSON" : "CSV") << " from byte " << at
                             << ": \"" << got.substr(at, 60) << "\" instead of \""
                             << want.substr(at, 60) << "\"";
  }
}

// Text given as UTF-8 that is not (a CP437 letter) is refused in JSON, as the
// JSON library refuses it.
TEST_F(RowWriterTest, JsonRefusesTextThatIsNotUtf8AsTheTableWriterDoes) {
  commands::Output out(dir_ + "/rows");
  commands::RowWriter writer(out, Format::Json, {"TYPE"});
  EXPECT_ANY_THROW(commands::json_string("\x82"));
  EXPECT_ANY_THROW(writer.text("\x82"));
}

}  // namespace
