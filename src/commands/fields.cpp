/*
 * Converts between the fixed-width fields of a record buffer and values fit for text output.
 * record_values runs field_value over a record's fields, giving text as UTF-8 and the numeric
 * types as double; number_text then spells a double. The opposite way, utf8_to_cp437 turns outside
 * text into the records' character set, and job_number_text adds a width limit to it. Nothing is
 * kept between calls.
 */
#include "commands/fields.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/cp437/cp437.h"
#include "platform/cp437/utf8.h"
#include "platform/numbers/number_chars.h"

namespace commands {

namespace {

// Example: U+00E9 takes the two-byte branch and becomes C3 A9, from 0xC0 | 3 and 0x80 | 0x29.
void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <class T>
T read_at(const void* buffer, std::size_t offset) {
  T v;
  // Copying the bytes avoids a misaligned read, as a field may start at any offset.
  std::memcpy(&v, static_cast<const char*>(buffer) + offset, sizeof v);
  return v;
}

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto byte = static_cast<uint8_t>(ch);
    if (byte < 0x80) {
      out += ch;
    } else {
      append_utf8(cp437::to_unicode(byte), out);
    }
  }
  return out;
}

std::optional<std::string> utf8_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<uint8_t>(text[at]) < 0x80) {
      out += text[at++];
      continue;
    }
    // The loop has no step of its own here: it relies on decode_utf8 moving at past the character.
    const char32_t c = cp437::decode_utf8(text, at);
    const int byte = c == cp437::kNoCharacter ? -1 : cp437::from_unicode(c);
    // One character without a CP437 byte refuses the whole text, so no caller gets a partly
    // converted one.
    if (byte < 0) return std::nullopt;
    out += static_cast<char>(byte);
  }
  return out;
}

std::string number_text(double value) {
  // NaN and the infinities get fixed spellings here, and the sign of a NaN is dropped.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[numbers::kCharsMax];
  return std::string(buf, numbers::shortest_chars(buf, value));
}

Value field_value(const files::FieldDef& field, const void* buffer) {
  Value v;
  switch (field.type) {
    case files::FieldType::String: {
      std::string_view bytes(static_cast<const char*>(buffer) + field.offset, field.width);
      while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
      v.is_text = true;
      v.text = cp437_to_utf8(bytes);
      break;
    }
    case files::FieldType::Short:
      v.number = read_at<int16_t>(buffer, field.offset);
      break;
    case files::FieldType::Long:
      v.number = read_at<int32_t>(buffer, field.offset);
      break;
    case files::FieldType::Real:
      v.number = read_at<double>(buffer, field.offset);
      break;
  }
  return v;
}

std::vector<Value> record_values(const files::FileDef& def, const void* buffer) {
  std::vector<Value> values;
  values.reserve(def.fields.size());
  for (const files::FieldDef& f : def.fields) values.push_back(field_value(f, buffer));
  return values;
}

std::optional<std::string> job_number_text(std::string_view utf8_text) {
  constexpr std::size_t kJobNumberWidth = 5;
  std::optional<std::string> text = utf8_to_cp437(utf8_text);
  // The width is measured after conversion, in CP437 bytes: five "é" are 10 bytes of UTF-8 but 5
  // here, so they fit. Shorter text is returned unpadded.
  if (!text || text->size() > kJobNumberWidth) return std::nullopt;
  return text;
}

}  // namespace commands
