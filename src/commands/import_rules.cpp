/*
 * Turns the text of one CSV field into the bytes of a record buffer, or into the reason why it
 * cannot. Three constant tables give each column its rule, and store_field() picks the conversion
 * by that rule: text goes through code page 437, numbers through a scan of their written form and
 * then a parse. An empty optional means success throughout, so a helper's reason is passed up
 * unchanged. Checks that need other records are left to the caller, as are the Taken fields.
 */
#include "commands/import_rules.h"

#include "platform/screen/field_editor.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/cp437/cp437.h"
#include "platform/cp437/utf8.h"

namespace commands {

const std::vector<ColumnRule>& jobs_rules() {
  static const std::vector<ColumnRule> rules = {
      {"JOBNO", Rule::Upper, true}, {"NAME", Rule::Text, true}, {"OWNER", Rule::Text}};
  return rules;
}

const std::vector<ColumnRule>& costs_rules() {
  // The values after the rule are required, digits, decimals, is_signed and any_decimals. ESTAMT
  // thus must be given, neither 0 nor negative, below 1,000,000,000 and with at most 2 decimals;
  // ACTAMT may be negative or absent, and its 2 is not applied.
  static const std::vector<ColumnRule> rules = {
      {"JOBNO", Rule::Upper, true},
      {"ITEM", Rule::Number, true, 3, 0},
      {"SUB", Rule::Number, true, 3, 0},
      {"TYPE", Rule::Type, true},
      {"NAME", Rule::Taken},
      {"DESCR", Rule::Text, true},
      {"UNIT", Rule::Text},
      {"ESTQTY", Rule::Number, false, 7, 3},
      {"ESTAMT", Rule::Number, true, 9, 2},
      {"PRCENT", Rule::Number, false, 1, 3, false, true},
      {"ACTQTY", Rule::Number, false, 7, 3, true, true},
      {"ACTAMT", Rule::Number, false, 9, 2, true, true},
  };
  return rules;
}

const std::vector<ColumnRule>& transactions_rules() {
  static const std::vector<ColumnRule> rules = {
      {"TJOBNO", Rule::Upper, true},
      {"TITEM", Rule::Number, true, 3, 0},
      {"TSUB", Rule::Number, true, 3, 0},
      {"TTYPE", Rule::Type, true},
      {"TNAME", Rule::Taken},
      {"TDESC", Rule::Taken},
      {"TUNIT", Rule::Taken},
      {"TREF", Rule::Text, true},
      {"TPCNT", Rule::Fraction},
      {"TQTY", Rule::Number, false, 6, 3, true},
      {"TAMT", Rule::Number, false, 7, 2, true},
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
    // decode_utf8() moves `at` past the character; the loop has no other step forward on this
    // path.
    const char32_t c = cp437::decode_utf8(utf8, at);
    if (c == cp437::kNoCharacter) return "is not UTF-8";
    const int code = cp437::from_unicode(c);
    if (code < 0) return "holds a character that code page 437 lacks";
    out += static_cast<char>(code);
  }
  return std::nullopt;
}

std::optional<std::string> store_text(const ColumnRule& rule, const files::FieldDef& field,
                                      const std::string& text, char* dest) {
  // Conversion comes first, so the width is measured in code page 437 bytes, one for each
  // character: é is two bytes in UTF-8 and one here. Outer blanks are cut before measuring and do
  // not count.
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
  std::memset(dest, ' ', field.width);
  std::memcpy(dest, bytes.data(), bytes.size());
  return std::nullopt;
}

// A plain decimal: an optional minus, digits, an optional point and digits.
std::optional<std::string> parse_number(const ColumnRule& rule, const std::string& text,
                                        double& value) {
  // Empty text is 0 and no fault here; store_field() refuses it afterwards when the rule requires
  // a value.
  if (text.empty()) {
    value = 0;
    return std::nullopt;
  }
  std::size_t at = text[0] == '-' ? 1 : 0;
  std::size_t integer = 0;
  std::size_t decimals = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++integer;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++decimals;
  }
  // The scan stops at an exponent and leaves the rest to from_chars(): "1e-05" passes for ACTAMT
  // but not for ESTAMT, while "1e" fails even for ACTAMT, as from_chars() stops before the e.
  const bool exponent = at < text.size() && (text[at] == 'e' || text[at] == 'E');
  if ((at != text.size() && !(exponent && rule.any_decimals)) || integer + decimals == 0) {
    return "is not a number";
  }
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      !std::isfinite(value)) {
    return "is not a number";
  }
  if (text[0] == '-' && !rule.is_signed && value != 0) return "may not be negative";
  // Decimals are counted as written, so "1.500" breaks a limit of 2. Digits before the point are
  // judged by value: "0012" passes a limit of 3 and "1000" does not.
  if (!rule.any_decimals && static_cast<int>(decimals) > rule.decimals) {
    return rule.decimals == 0 ? "must be a whole number"
                              : "has more than " + std::to_string(rule.decimals) + " decimals";
  }
  if (std::fabs(value) >= std::pow(10.0, rule.digits)) {
    return "has more than " + std::to_string(rule.digits) + " digits before the point";
  }
  return std::nullopt;
}

template <class T>
void put_at(void* buffer, std::size_t offset, T v) {
  // Copied bytewise because the offset need not be aligned for T.
  std::memcpy(static_cast<char*>(buffer) + offset, &v, sizeof v);
}

}  // namespace

std::optional<std::string> store_field(const ColumnRule& rule, const files::FieldDef& field,
                                       const std::string& text, void* buffer) {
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
      ColumnRule number = rule;
      // A fraction is parsed as an unsigned number of 1 digit and 3 decimals, which still lets 1.5
      // through to the test against 1 below.
      if (rule.rule == Rule::Fraction) number = {rule.name, Rule::Number, false, 1, 3};
      double value = 0;
      if (auto e = parse_number(number, text, value)) return e;
      if (rule.rule == Rule::Fraction && value > 1) return "must be between 0 and 1";
      // An empty field and a typed 0 both arrive as 0, so either is refused when a value is
      // required.
      if (rule.required && value == 0) return "is required";
      if (field.type == files::FieldType::Short) {
        // The cast is in range only while the rule keeps the value within int16_t: 3 digits and no
        // decimals give at most 999.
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
