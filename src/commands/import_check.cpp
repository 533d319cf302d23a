#include "commands/import_check.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "commands/fields.h"
#include "platform/files/key_text.h"

namespace commands {

namespace {

files::RecordFile& target(data::App& app, const std::string& name) {
  if (name == "jobs") return app.JOBNAMES;
  if (name == "costs") return app.JOBCOST;
  return app.JOBTRANS;
}

const std::vector<ColumnRule>& rules_of(const std::string& name) {
  if (name == "jobs") return jobs_rules();
  if (name == "costs") return costs_rules();
  return transactions_rules();
}

}  // namespace

std::size_t record_size(const files::FileDef& def) {
  std::size_t end = 0;
  for (const files::FieldDef& f : def.fields) end = std::max(end, f.offset + f.width);
  return end;
}

ImportCheck::ImportCheck(data::App& app, const ImportOptions& o)
    : app_(app), o_(o), file_(target(app, o.file)), rules_(rules_of(o.file)) {}

bool ImportCheck::check(const std::string& text) {
  const CsvResult csv = read_csv(text, o_.separator ? o_.separator : separator_of(text));
  if (csv.error) return fault(csv.error_line, "", *csv.error);
  if (csv.rows.empty()) return fault(1, "", "the header row is missing");
  if (!read_header(csv.rows[0])) return false;
  if (&file_ == &app_.JOBTRANS && !o_.allow_duplicates) note_transactions_on_file();
  for (std::size_t i = 1; i < csv.rows.size(); ++i) check_row(csv.rows[i]);
  return faults_ == 0;
}

std::size_t ImportCheck::added() const {
  return static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const ImportRow& r) { return !r.replaces; }));
}

std::size_t ImportCheck::changed() const {
  return static_cast<std::size_t>(std::count_if(
      rows_.begin(), rows_.end(), [](const ImportRow& r) { return r.replaces && r.changes(); }));
}

bool ImportCheck::fault(long line, const std::string& column, const std::string& message) {
  std::cerr << o_.csv << ':' << line << ": " << (column.empty() ? "" : column + ": ") << message
            << '\n';
  ++faults_;
  return false;
}

namespace {

// A column's name as a spreadsheet may write it: in any case, with blanks
// around it.
std::string column_name(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  std::string name = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  for (char& c : name) c = files::fold_key_char(c);
  return name;
}

}  // namespace

// The columns by name, in any order; the required ones must be there (with
// --update only the key's: a record on file gives the others).
bool ImportCheck::read_header(const CsvRow& header) {
  bool ok = true;
  std::set<std::string> ignored;
  for (const std::string& name : o_.ignored_columns) ignored.insert(column_name(name));
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string name = column_name(header.fields[i]);
    if (ignored.count(name)) continue;
    const auto rule = std::find_if(rules_.begin(), rules_.end(),
                                   [&](const ColumnRule& r) { return name == r.name; });
    if (name.empty()) {
      ok = fault(header.line, "", "column " + std::to_string(i + 1) + " has no name");
    } else if (rule == rules_.end()) {
      ok = fault(header.line, header.fields[i],
                 "is no column of " + file_.def().filename + " (--ignore-column " +
                     header.fields[i] + " skips it)");
    } else if (!columns_.emplace(name, i).second) {
      ok = fault(header.line, name, "is given twice");
    }
  }
  for (const ColumnRule& r : rules_) {
    if (r.required && (!o_.update || is_key(r.name)) && !columns_.count(r.name))
      ok = fault(header.line, r.name, "is missing");
  }
  width_ = header.fields.size();
  return ok;
}

bool ImportCheck::is_key(const std::string& name) const {
  for (int c : file_.def().keys[0].components)
    if (file_.def().fields[c].name == name) return true;
  return false;
}

const files::FieldDef& ImportCheck::field(const char* name) const {
  for (const files::FieldDef& f : file_.def().fields)
    if (f.name == name) return f;
  throw std::logic_error(std::string("no field ") + name);
}

void ImportCheck::check_row(const CsvRow& csv) {
  if (csv.fields.size() != width_) {
    fault(csv.line, "",
          "has " + std::to_string(csv.fields.size()) +
              (csv.fields.size() == 1 ? " field" : " fields") + ", the header " +
              std::to_string(width_));
    return;
  }
  file_.blank();
  const int before = faults_;
  for (const ColumnRule& r : rules_) {
    const auto column = columns_.find(r.name);
    if (column == columns_.end()) continue;
    if (auto e = store_field(r, field(r.name), csv.fields[column->second], file_.buffer(),
                             o_.decimal_comma))
      fault(csv.line, r.name, *e);
  }
  if (faults_ != before) return;
  ImportRow row;
  row.line = csv.line;
  if (!check_on_file(row)) return;
  if (!row.replaces && !new_record_complete(row)) return;
  row.record = buffer_bytes();
  rows_.push_back(std::move(row));
}

// A new record from a CSV without one of the required columns (--update).
bool ImportCheck::new_record_complete(const ImportRow& row) {
  bool ok = true;
  for (const ColumnRule& r : rules_) {
    if (r.required && r.rule != Rule::Taken && !columns_.count(r.name))
      ok = fault(row.line, r.name, "is missing, and no record of this key is on file");
  }
  return ok;
}

std::vector<char> ImportCheck::buffer_bytes() const {
  const auto* bytes = static_cast<const char*>(file_.buffer());
  return {bytes, bytes + record_size(file_.def())};
}

// The record on file in the buffer, with the non-key fields the CSV names
// put in from `read` (the row as read): the fields it leaves out stay.
void ImportCheck::keep_unnamed_fields(const std::vector<char>& read) {
  for (const ColumnRule& r : rules_) {
    if (r.rule == Rule::Taken || is_key(r.name) || !columns_.count(r.name)) continue;
    const files::FieldDef& f = field(r.name);
    std::memcpy(static_cast<char*>(file_.buffer()) + f.offset, read.data() + f.offset, f.width);
  }
}

// GET by key, a file not open holding no record.
bool ImportCheck::found(files::RecordFile& file, int key) {
  if (!file.is_open()) return false;
  file.get(key);
  return app_.fs.error_code() == 0;
}

bool ImportCheck::job_on_file(const ImportRow& row) {
  app_.NAM.JOBNO = app_.COS.JOBNO;
  if (!found(app_.JOBNAMES, data::NAMKY)) {
    return fault(row.line, "JOBNO",
                 "job " + cp437_to_utf8(app_.COS.JOBNO.trimmed()) + " is not on file");
  }
  app_.COS.NAME = app_.NAM.NAME;
  return true;
}

// The transaction takes the cost record's name, description and unit.
bool ImportCheck::cost_record_on_file(const ImportRow& row) {
  const data::TrnRecord trn = app_.TRN;
  app_.COS.JOBNO = trn.TJOBNO;
  app_.COS.ITEM = trn.TITEM;
  app_.COS.SUB = trn.TSUB;
  app_.COS.TYPE = trn.TTYPE;
  const bool on_file = found(app_.JOBCOST, data::COSNDX);
  app_.TRN = trn;
  if (!on_file) {
    return fault(row.line, "TJOBNO",
                 "the job cost record " + cp437_to_utf8(trn.TJOBNO.trimmed()) + " " +
                     std::to_string(trn.TITEM) + "/" + std::to_string(trn.TSUB) + "/" +
                     cp437_to_utf8(trn.TTYPE.trimmed()) + " is not on file");
  }
  app_.TRN.TNAME = app_.COS.NAME;
  app_.TRN.TDESC = app_.COS.DESCR;
  app_.TRN.TUNIT = app_.COS.UNIT;
  return true;
}

// The checks against the files: the job of a cost record, the cost record
// of a transaction on file (the fields taken from it), no key twice.
bool ImportCheck::check_on_file(ImportRow& row) {
  if (&file_ == &app_.JOBCOST && !job_on_file(row)) return false;
  // Transactions may share a key, not every field.
  if (&file_ == &app_.JOBTRANS) return cost_record_on_file(row) && new_transaction(row);
  const std::string key = key_of();
  if (!keys_.insert(key).second)
    return fault(row.line, key_column(), "the same key as a row above");
  const std::vector<char> read = buffer_bytes();
  const bool on_file = found(file_, 0);
  if (on_file && !o_.update) {
    std::memcpy(file_.buffer(), read.data(), read.size());
    return fault(row.line, key_column(), "a record of this key is on file (--update rewrites it)");
  }
  row.replaces = on_file;
  if (!on_file) {
    std::memcpy(file_.buffer(), read.data(), read.size());
    return true;
  }
  row.old = buffer_bytes();
  keep_unnamed_fields(read);
  return true;
}

namespace {

// A transaction's fields, from a record of a file that holds them all by
// their names (JOBTRANS.DAT or JOBPOST.DAT).
std::string transaction_fields(const files::FileDef& trn, const files::FileDef& def,
                               const void* buffer) {
  std::string fields;
  for (const files::FieldDef& f : trn.fields) {
    const auto same = std::find_if(def.fields.begin(), def.fields.end(),
                                   [&](const files::FieldDef& d) { return d.name == f.name; });
    const Value v = field_value(*same, buffer);
    fields += (v.is_text ? v.text : number_text(v.number)) + '\x1F';
  }
  return fields;
}

}  // namespace

// Every transaction pending and posted, so that a CSV imported twice is told.
void ImportCheck::note_transactions_on_file() {
  const files::FileDef& trn = app_.JOBTRANS.def();
  for (files::RecordFile* file : {&app_.JOBTRANS, &app_.JOBPOST}) {
    if (!file->is_open()) continue;
    file->set(0);
    for (file->next(); app_.fs.error_code() == 0; file->next()) {
      const std::string where = file == &app_.JOBTRANS
                                    ? "pending in JOBTRANS.DAT"
                                    : "posted in run " + std::to_string(app_.PST.RUN) + ", line " +
                                          std::to_string(app_.PST.LINE) + " of JOBPOST.DAT";
      transactions_.emplace(transaction_fields(trn, file->def(), file->buffer()), where);
    }
  }
}

bool ImportCheck::new_transaction(const ImportRow& row) {
  const auto on_file =
      transactions_.find(transaction_fields(file_.def(), file_.def(), file_.buffer()));
  if (on_file == transactions_.end()) return true;
  return fault(row.line, "",
               "the same transaction, field for field, as one " + on_file->second +
                   " (--allow-duplicates imports it again)");
}

// The first key's value as the record file compares it: text with a-z
// folded as the files fold it, numbers by their value, part by part.
std::string ImportCheck::key_of() const {
  std::string key;
  for (int c : file_.def().keys[0].components) {
    const files::FieldDef& f = file_.def().fields[c];
    const char* at = static_cast<const char*>(file_.buffer()) + f.offset;
    if (f.type == files::FieldType::String) {
      for (std::size_t i = 0; i < f.width; ++i) key += files::fold_key_char(at[i]);
    } else {
      key += number_text(field_value(f, file_.buffer()).number);
    }
    key += '\x1F';
  }
  return key;
}

}  // namespace commands
