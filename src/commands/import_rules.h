#pragma once
// What an imported CSV row must be, field by field, as the screens check
// what a user types: a required field not blank (a required number not 0),
// text within its width and in code page 437, numbers within their pictures,
// the cost type one of E L M S.
#include <optional>
#include <string>
#include <vector>

#include "platform/files/record_file.h"

namespace commands {

enum class Rule {
  Text,      // CP437 text of the field's width
  Upper,     // the same, a-z made A-Z (the job number fields)
  Number,    // within the picture's `digits` integer digits; whole in a SHORT field
  Fraction,  // 0 to 1 (the fraction completed of a transaction)
  Type,      // E, L, M or S
  Taken,     // not read: the import takes it from the record on file
};

// A number is read in full, never rounded to the decimals its picture shows:
// what an export wrote reads back to the same value.
struct ColumnRule {
  const char* name;
  Rule rule;
  bool required = false;
  int digits = 0;
  bool is_signed = false;
  // The posted figures (PRCENT, ACTQTY, ACTAMT) are sums the posting run
  // makes, past their pictures as it may take them: any finite number.
  bool any_number = false;
};

const std::vector<ColumnRule>& jobs_rules();
const std::vector<ColumnRule>& costs_rules();
const std::vector<ColumnRule>& transactions_rules();

// Stores the text of one CSV field into its field of the record buffer;
// decimal_comma: numbers written as "1.234,5" (a comma for the point, points
// between groups of three digits). Returns the reason when the text breaks
// the rule; the buffer's field is then unspecified.
std::optional<std::string> store_field(const ColumnRule& rule, const files::FieldDef& field,
                                       const std::string& text, void* buffer,
                                       bool decimal_comma = false);

}  // namespace commands
