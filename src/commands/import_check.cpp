#include "commands/import_check.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <set>
#include <utility>

#include "commands/fields.h"
#include "commands/import_scratch.h"
#include "commands/status.h"
#include "commands/wording.h"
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
    : app_(app), o_(o), file_(target(app, o.file)), rules_(rules_of(o.file)) {
  if (&file_ == &app.JOBTRANS) {
    // A transaction is checked against those on file before any is written:
    // all rows are checked first, then written in a second reading.
    writes_ = false;
  } else if (!o.dry_run) {
    before_ = file_.record_numbers();
    writes_ = true;
  } else {
    scratch_ = std::make_unique<ScratchKeys>(file_.def());
  }
}

void ImportCheck::write_checked_rows() {
  writes_ = !o_.dry_run;
  checked_ = true;
  rows_ = added_ = changed_ = 0;
}

ImportCheck::~ImportCheck() = default;

bool ImportCheck::fault(long line, const std::string& column, const std::string& message) {
  if (faults_ == 0 && before_first_fault) before_first_fault();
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
  columns_.clear();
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
          "has " + counted(long(csv.fields.size()), "field", "fields") + ", the header " +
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
  if (check_on_file(row)) take(row);
}

// An import writes the row, a dry run hands it on; both count it.
void ImportCheck::take(const ImportRow& row) {
  ++rows_;
  if (!row.replaces) ++added_;
  if (row.replaces && row.changes()) ++changed_;
  if (o_.dry_run) {
    if (taken) taken(row);
  } else if (writes_) {
    write(row);
  }
}

// Into the open group. After a refusal the rows are still written, to be
// found as rows above by the rows below them, and rolled back at the end.
void ImportCheck::write(const ImportRow& row) {
  if (!row.changes()) return;
  std::memcpy(file_.buffer(), row.record.data(), row.record.size());
  // A replacing row comes straight from the GET of its record: PUT rewrites it.
  if (row.replaces) {
    file_.put();
  } else {
    file_.add();
  }
  require_written(file_);
}

void ImportCheck::require_written(const files::RecordFile& file) {
  const int code = app_.fs.error_code();
  if (code == 0) return;
  if (code == 5) throw Failure(kInUse, "the folder is in use: nothing was imported");
  throw Failure(kDamaged, file.def().filename + ": " + files::FileSystem::text_of(code) +
                              ": nothing was imported");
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
  if (&file_ == &app_.JOBTRANS) {
    if (!cost_record_on_file(row) || (!checked_ && !new_transaction(row))) return false;
    row.record = buffer_bytes();
    return true;
  }
  return check_key(row);
}

bool ImportCheck::on_file_before(long recno) const {
  if (!writes_) return true;  // nothing written yet: all it finds was there
  return recno > 0 && std::size_t(recno) < before_.size() && before_[std::size_t(recno)];
}

// The key of a row is one of a row above when the dry run's scratch file
// holds it, or when an import finds it on a record that was not on file
// before or that a row above has taken up. The row takes the key up.
bool ImportCheck::check_key(ImportRow& row) {
  const std::vector<char> read = buffer_bytes();
  const bool on_file = found(file_, 0);
  const bool above = scratch_ ? scratch_->holds(read) : on_file && !on_file_before(file_.pointer());
  if (above) {
    std::memcpy(file_.buffer(), read.data(), read.size());
    return fault(row.line, key_column(), "the same key as a row above");
  }
  if (scratch_) scratch_->add(read);
  if (on_file && writes_) before_[std::size_t(file_.pointer())] = false;
  if (on_file && !o_.update) {
    std::memcpy(file_.buffer(), read.data(), read.size());
    return fault(row.line, key_column(), "a record of this key is on file (--update rewrites it)");
  }
  row.replaces = on_file;
  if (!on_file) {
    std::memcpy(file_.buffer(), read.data(), read.size());
    row.record = read;
    if (new_record_complete(row)) return true;
    // Its key is taken up all the same, as a record of the group rolled back.
    if (writes_) write(row);
    return false;
  }
  row.old = buffer_bytes();
  keep_unnamed_fields(read);
  row.record = buffer_bytes();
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

namespace {

// Whether two records of the file's layout share the first `parts` fields
// of a key, as the file compares them (text with a-z folded).
bool same_key_start(const files::FileDef& def, int key, std::size_t parts, const void* a,
                    const void* b) {
  const auto& components = def.keys[std::size_t(key)].components;
  for (std::size_t i = 0; i < parts; ++i) {
    const files::FieldDef& f = def.fields[std::size_t(components[i])];
    const char* x = static_cast<const char*>(a) + f.offset;
    const char* y = static_cast<const char*>(b) + f.offset;
    for (std::size_t at = 0; at < f.width; ++at) {
      const bool same = f.type == files::FieldType::String
                            ? files::fold_key_char(x[at]) == files::fold_key_char(y[at])
                            : x[at] == y[at];
      if (!same) return false;
    }
  }
  return true;
}

// The first fields of one of the file's keys, by which a transaction's
// equals are sought: its reference, or its cost record.
struct KeyStart {
  int key;
  std::size_t parts;
};

enum class Scan { Found, Done, Cut };

// Hands `visit` each record of the file that shares the key's first fields
// with `row` (a record of the file's layout), until it returns true (Found);
// Cut when more than `limit` records share them (0: no limit).
template <class Visit>
Scan scan(files::FileSystem& fs, files::RecordFile& file, KeyStart k, const void* row,
          std::size_t size, long limit, Visit visit) {
  std::memcpy(file.buffer(), row, size);
  file.set_value(k.key);
  long read = 0;
  for (file.next();
       fs.error_code() == 0 && same_key_start(file.def(), k.key, k.parts, file.buffer(), row);
       file.next()) {
    if (limit > 0 && ++read > limit) return Scan::Cut;
    if (visit()) return Scan::Found;
  }
  return Scan::Done;
}

// Many transactions may share a reference (a batch) or a cost record (a
// long job): those of the row's are read by whichever of the two holds few,
// as a glance at each shows, so that a CSV imported twice is not read
// against all of a batch row by row. `restart` clears what `visit` found.
template <class Visit, class Restart>
bool found_by_fewer(files::FileSystem& fs, files::RecordFile& file, KeyStart by_ref,
                    KeyStart by_cost, const void* row, std::size_t size, Restart restart,
                    Visit visit) {
  constexpr long kGlance = 32;
  for (const auto& [k, limit] :
       {std::pair{by_ref, kGlance}, std::pair{by_cost, kGlance}, std::pair{by_cost, 0L}}) {
    restart();
    const Scan end = scan(fs, file, k, row, size, limit, visit);
    if (end != Scan::Cut) return end == Scan::Found;
  }
  return false;
}

}  // namespace

// A transaction pending with these fields (none is written yet).
bool ImportCheck::pending_on_file(const std::string& fields) {
  files::RecordFile& trans = app_.JOBTRANS;
  if (!trans.is_open()) return false;
  const data::TrnRecord row = app_.TRN;
  return found_by_fewer(
      app_.fs, trans, {data::REFKY, 1}, {data::TRNDX, 4}, &row, sizeof row, [] {},
      [&] { return transaction_fields(trans.def(), trans.def(), trans.buffer()) == fields; });
}

// Where the first posted transaction (by run and line) with these fields
// is; empty when there is none.
std::string ImportCheck::posted_on_file(const std::string& fields) {
  files::RecordFile& post = app_.JOBPOST;
  if (!post.is_open()) return "";
  data::PstRecord row{};
  data::copy_transaction(app_.TRN, row);
  row.RUN = row.LINE = std::numeric_limits<int32_t>::min();  // the first of the cost record's
  std::pair<long, long> first{0, 0};
  found_by_fewer(
      app_.fs, post, {data::PSTREFKY, 1}, {data::COSKY, 4}, &row, sizeof row,
      [&] {
        first = {0, 0};
      },
      [&] {
        const std::pair<long, long> at{app_.PST.RUN, app_.PST.LINE};
        if ((first.first == 0 || at < first) &&
            transaction_fields(app_.JOBTRANS.def(), post.def(), post.buffer()) == fields)
          first = at;
        return false;
      });
  if (first.first == 0) return "";
  return "posted in run " + std::to_string(first.first) + ", line " + std::to_string(first.second) +
         " of JOBPOST.DAT";
}

// A CSV imported twice is told by its transactions pending or posted.
bool ImportCheck::new_transaction(const ImportRow& row) {
  if (o_.allow_duplicates) return true;
  const data::TrnRecord trn = app_.TRN;
  const std::string fields = transaction_fields(file_.def(), file_.def(), file_.buffer());
  const std::string where =
      pending_on_file(fields) ? "pending in JOBTRANS.DAT" : posted_on_file(fields);
  app_.TRN = trn;
  if (where.empty()) return true;
  return fault(row.line, "",
               "the same transaction, field for field, as one " + where +
                   " (--allow-duplicates imports it again)");
}

}  // namespace commands
