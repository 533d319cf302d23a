/*
 * Checks one CSV field at a time against its column's rule and writes the accepted value straight
 * into a raw record buffer. store_field picks the path by the rule's kind: text is converted to
 * code page 437, trimmed and padded, while a number is brought to plain decimal form, parsed, held
 * to its limits and stored as a 16-bit integer or a double. In the checking helpers an empty
 * optional means success and a string is the reason for refusal; in decimal_value and
 * from_decimal_comma an empty optional means failure. Only the constant rule tables outlive a
 * call.
 */
#include "commands/import_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/cp437/cp437.h"
#include "platform/cp437/utf8.h"
#include "platform/screen/field_editor.h"

namespace commands {

const std::vector<ColumnRule>& jobs_rules() {
  static const std::vector<ColumnRule> rules = {
      {"JOBNO", Rule::Upper, true}, {"NAME", Rule::Text, true}, {"OWNER", Rule::Text}};
  return rules;
}

// The braces fill ColumnRule by position: name, rule, required, digits, is_signed, any_number. So
// ITEM is a required number below 1000, and ACTQTY's last `true` lets it skip every limit, its 7
// digits included. Reordering the struct's members would change these tables silently.
const std::vector<ColumnRule>& costs_rules() {
  static const std::vector<ColumnRule> rules = {
      {"JOBNO", Rule::Upper, true},
      {"ITEM", Rule::Number, true, 3},
      {"SUB", Rule::Number, true, 3},
      {"TYPE", Rule::Type, true},
      {"NAME", Rule::Taken},
      {"DESCR", Rule::Text, true},
      {"UNIT", Rule::Text},
      {"ESTQTY", Rule::Number, false, 7},
      {"ESTAMT", Rule::Number, true, 9},
      {"PRCENT", Rule::Number, false, 1, true, true},
      {"ACTQTY", Rule::Number, false, 7, true, true},
      {"ACTAMT", Rule::Number, false, 9, true, true},
  };
  return rules;
}

// TQTY and TAMT may be negative but, unlike the posted figures of the costs, keep their digit
// limits: TQTY takes -999999.5 and refuses -1000000.
const std::vector<ColumnRule>& transactions_rules() {
  static const std::vector<ColumnRule> rules = {
      {"TJOBNO", Rule::Upper, true},
      {"TITEM", Rule::Number, true, 3},
      {"TSUB", Rule::Number, true, 3},
      {"TTYPE", Rule::Type, true},
      {"TNAME", Rule::Taken},
      {"TDESC", Rule::Taken},
      {"TUNIT", Rule::Taken},
      {"TREF", Rule::Text, true},
      {"TPCNT", Rule::Fraction},
      {"TQTY", Rule::Number, false, 6, true},
      {"TAMT", Rule::Number, false, 7, true},
  };
  return rules;
}

namespace {

// The CP437 form of UTF-8 text; the reason when it has no such form.
std::optional<std::string> to_cp437(const std::string& utf8, std::string& out) {
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<uint8_t>(utf8[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return "holds a control character";
      out += utf8[at++];
      continue;
    }
    // The loop takes no step of its own for a multi-byte character; it relies on decode_utf8
    // moving `at` past it.
    const char32_t c = cp437::decode_utf8(utf8, at);
    if (c == cp437::kNoCharacter) return "is not UTF-8";
    const int code = cp437::from_unicode(c);
    if (code < 0) return "holds a character that code page 437 lacks";
    out += static_cast<char>(code);
  }
  return std::nullopt;
}

// Works on the converted bytes, one per character, so an accented letter counts once against the
// width although UTF-8 spends two bytes on it. Blanks at both ends go first: they neither use up
// width nor satisfy a required field.
std::optional<std::string> store_text(const ColumnRule& rule, const files::FieldDef& field,
                                      const std::string& text, char* dest) {
  std::string bytes;
  if (auto e = to_cp437(text, bytes)) return e;
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  // A field of the screens starts where the text starts (left-justified).
  std::size_t lead = 0;
  while (lead < bytes.size() && bytes[lead] == ' ') ++lead;
  bytes.erase(0, lead);
  if (bytes.size() > field.width) {
    return "is longer than " + std::to_string(field.width) + " characters";
  }
  if (rule.required && bytes.empty()) return "is required";
  // In capitals as the form's field makes them, code page 437 letters too.
  if (rule.rule == Rule::Upper) {
    for (char& c : bytes) c = screen::detail::to_upper(c);
  }
  // Blanks first, then the text over them, so a short text leaves nothing of the buffer's earlier
  // content. The width check above keeps the copy inside the field.
  std::memset(dest, ' ', field.width);
  std::memcpy(dest, bytes.data(), bytes.size());
  return std::nullopt;
}

// A decimal as export writes it and people type it: an optional sign,
// digits with an optional point, an optional exponent ("-1234.5", "+0.5",
// "1.5e2", "5e-324").
bool is_decimal(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at - start;
  };
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  std::size_t mantissa = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    mantissa += digits();
  }
  // Digits on both sides of the point are counted together: "5." and ".5" pass, "." and "-" do
  // not.
  if (mantissa == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    if (digits() == 0) return false;
  }
  return at == text.size();
}

// The value of a decimal; none when it is no decimal or no finite double.
std::optional<double> decimal_value(std::string_view text) {
  if (!is_decimal(text)) return std::nullopt;
  // std::from_chars takes a leading minus but no plus. The text cannot be empty here, since
  // is_decimal wants at least one digit.
  if (text[0] == '+') text.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }

// The reason, when there is one, follows the text as it was written.
std::optional<std::string> parse_number(const ColumnRule& rule, const files::FieldDef& field,
                                        const std::string& text, double& value) {
  value = 0;
  // Empty text is a valid 0 at this level; store_field decides whether the column may be left out.
  if (text.empty()) return std::nullopt;
  const std::optional<double> read = decimal_value(text);
  if (!read) return "is not a number";
  value = *read;
  if (rule.any_number) return std::nullopt;
  if (value < 0 && !rule.is_signed) return "may not be negative";
  if (field.type == files::FieldType::Short && value != std::trunc(value)) {
    return "must be a whole number";
  }
  // Negative values were refused above, as the Fraction column is not signed, so only the upper
  // end is left to test.
  if (rule.rule == Rule::Fraction) {
    return value > 1 ? std::optional<std::string>("must be between 0 and 1") : std::nullopt;
  }
  // With digits 3 the bound is 1000: 999.99 passes and 1000 is refused. Decimals are not limited.
  if (std::fabs(value) >= std::pow(10.0, rule.digits)) {
    return "has more than " + std::to_string(rule.digits) + " digits before the point";
  }
  return std::nullopt;
}

// "1.234,5" as "1234.5"; none when its points do not part groups of three
// digits before the comma.
std::optional<std::string> from_decimal_comma(const std::string& text) {
  // The integer part ends at the comma or the exponent.
  const std::size_t end = std::min({text.find(','), text.find_first_of("eE"), text.size()});
  std::string plain;
  std::size_t run = 0;  // digits since the last point, in the integer part
  bool grouped = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (at < end && c == '.') {
      // A point needs a digit before it, and each point after the first needs exactly three since
      // the one before: "1.23.456" stops at its second point with run 2.
      if (run == 0 || (grouped && run != 3)) return std::nullopt;
      grouped = true;
      run = 0;
      continue;
    }
    // A sign resets the run, so "-1.234" counts like "1.234". From the comma on nothing is
    // counted, and a stray second comma or point is left for is_decimal to refuse.
    if (at < end) run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
    plain += c == ',' ? '.' : c;
  }
  // The last group has no point after it to trigger the check, so it is tested here: "1234.5" ends
  // with run 1 and is refused, "1.234,5" ends with run 3.
  if (grouped && run != 3) return std::nullopt;
  return plain;
}

// Copies bytes instead of assigning through a cast pointer, as a field's offset need not suit the
// alignment of T.
template <class T>
void put_at(void* buffer, std::size_t offset, T v) {
  std::memcpy(static_cast<char*>(buffer) + offset, &v, sizeof v);
}

}  // namespace

std::optional<std::string> store_field(const ColumnRule& rule, const files::FieldDef& field,
                                       const std::string& text, void* buffer, bool decimal_comma) {
  char* dest = static_cast<char*>(buffer) + field.offset;
  switch (rule.rule) {
    case Rule::Taken:
      return std::nullopt;
    case Rule::Text:
    case Rule::Upper:
      return store_text(rule, field, text, dest);
    case Rule::Type: {
      const std::string upper =
          text.size() == 1
              ? std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))))
              : text;
      if (upper.empty()) return "is required";
      if (upper.size() != 1 || std::string("ELMS").find(upper[0]) == std::string::npos) {
        return "must be E, L, M or S";
      }
      *dest = upper[0];
      return std::nullopt;
    }
    case Rule::Fraction:
    case Rule::Number: {
      std::optional<std::string> plain = decimal_comma ? from_decimal_comma(text) : text;
      double value = 0;
      if (!plain) return quoted(text) + " is not a number";
      if (auto e = parse_number(rule, field, *plain, value)) return quoted(text) + ' ' + *e;
      // Catches an empty text and a written 0 alike, since both arrive as 0.
      if (rule.required && value == 0) return "is required";
      if (field.type == files::FieldType::Short) {
        // The cast also sets how many bytes are written: put_at copies sizeof v, so the type must
        // match the field's.
        put_at(buffer, field.offset, static_cast<int16_t>(value));
      } else {
        put_at(buffer, field.offset, value);
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace commands
