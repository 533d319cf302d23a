// tavro import jobs|costs|transactions FILE: the rows of a CSV file (as
// export writes it) added to a data file, each checked as the screens check
// what a user types, all in one atomic group or none of them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "commands/commands.h"
#include "commands/csv_reader.h"
#include "commands/fields.h"
#include "commands/import_rules.h"
#include "commands/output.h"
#include "commands/session.h"
#include "commands/status.h"
#include "platform/files/key_text.h"

namespace commands {

namespace {

struct ImportOptions {
  std::string file;
  std::string csv;
  bool dry_run = false;
  bool update = false;
};

// One row's record and its place in the file.
struct Row {
  long line;
  std::vector<char> record;
  bool replaces = false;  // --update: the record of its key on file is rewritten
  std::vector<char> old;  // replaces: the record on file as it stands
};

class Import {
 public:
  Import(data::App& app, const ImportOptions& o)
      : app_(app), o_(o), file_(target(app, o.file)), rules_(rules_of(o.file)) {}

  // Reads and checks every row; false when any is refused (all reasons on stderr).
  bool check(const std::string& text) {
    const CsvResult csv = read_csv(text);
    if (csv.error) return fault(csv.error_line, "", *csv.error);
    if (csv.rows.empty()) return fault(1, "", "the header row is missing");
    if (!read_header(csv.rows[0])) return false;
    for (std::size_t i = 1; i < csv.rows.size(); ++i) check_row(csv.rows[i]);
    return faults_ == 0;
  }

  void write() {
    files::Group group(app_.fs);
    for (const Row& r : rows_) {
      if (r.replaces && r.record == r.old) continue;
      std::memcpy(file_.buffer(), r.record.data(), r.record.size());
      if (r.replaces) {
        std::vector<char> wanted = r.record;
        file_.get(0);  // the record of the same key, so that PUT rewrites it
        require_written();
        std::memcpy(file_.buffer(), wanted.data(), wanted.size());
        file_.put();
      } else {
        file_.add();
      }
      require_written();
    }
    if (!group.commit()) throw Failure(kInUse, "the folder is in use: nothing was imported");
  }

  std::size_t rows() const { return rows_.size(); }
  std::size_t added() const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return !r.replaces; }));
  }
  std::size_t changed() const {
    return static_cast<std::size_t>(std::count_if(
        rows_.begin(), rows_.end(), [](const Row& r) { return r.replaces && r.record != r.old; }));
  }
  const files::RecordFile& file() const { return file_; }

 private:
  static files::RecordFile& target(data::App& app, const std::string& name) {
    if (name == "jobs") return app.JOBNAMES;
    if (name == "costs") return app.JOBCOST;
    return app.JOBTRANS;
  }
  static const std::vector<ColumnRule>& rules_of(const std::string& name) {
    if (name == "jobs") return jobs_rules();
    if (name == "costs") return costs_rules();
    return transactions_rules();
  }

  bool fault(long line, const std::string& column, const std::string& message) {
    std::cerr << o_.csv << ':' << line << ": " << (column.empty() ? "" : column + ": ") << message
              << '\n';
    ++faults_;
    return false;
  }

  // The columns by name, in any order; the required ones must be there.
  bool read_header(const CsvRow& header) {
    bool ok = true;
    for (const std::string& name : header.fields) {
      const auto rule = std::find_if(rules_.begin(), rules_.end(),
                                     [&](const ColumnRule& r) { return name == r.name; });
      if (rule == rules_.end()) {
        ok = fault(header.line, name, "is no column of " + file_.def().filename);
      } else if (!columns_.emplace(name, column_index_++).second) {
        ok = fault(header.line, name, "is given twice");
      }
    }
    // --update takes a record on file for the columns a CSV leaves out.
    for (const ColumnRule& r : rules_) {
      if (r.required && (!o_.update || is_key(r.name)) && !columns_.count(r.name))
        ok = fault(header.line, r.name, "is missing");
    }
    return ok;
  }

  bool is_key(const std::string& name) const {
    for (int c : file_.def().keys[0].components)
      if (file_.def().fields[c].name == name) return true;
    return false;
  }

  const files::FieldDef& field(const char* name) const {
    for (const files::FieldDef& f : file_.def().fields)
      if (f.name == name) return f;
    throw std::logic_error(std::string("no field ") + name);
  }

  void check_row(const CsvRow& csv) {
    if (csv.fields.size() != columns_.size()) {
      fault(csv.line, "",
            "has " + std::to_string(csv.fields.size()) + " fields, the header " +
                std::to_string(columns_.size()));
      return;
    }
    file_.blank();
    const int before = faults_;
    for (const ColumnRule& r : rules_) {
      const auto column = columns_.find(r.name);
      if (column == columns_.end()) continue;
      if (auto e = store_field(r, field(r.name), csv.fields[column->second], file_.buffer()))
        fault(csv.line, r.name, *e);
    }
    if (faults_ != before) return;
    Row row{csv.line, {}, false, {}};
    if (!check_on_file(row)) return;
    if (!row.replaces && !new_record_complete(row)) return;
    row.record = buffer_bytes();
    rows_.push_back(std::move(row));
  }

  // A new record from a CSV without one of the required columns (--update).
  bool new_record_complete(const Row& row) {
    bool ok = true;
    for (const ColumnRule& r : rules_) {
      if (r.required && r.rule != Rule::Taken && !columns_.count(r.name))
        ok = fault(row.line, r.name, "is missing, and no record of this key is on file");
    }
    return ok;
  }

  std::vector<char> buffer_bytes() const {
    const auto* bytes = static_cast<const char*>(file_.buffer());
    return {bytes, bytes + buffer_size()};
  }

  // The record on file in the buffer, with the non-key fields the CSV names
  // put in from `read` (the row as read): the fields it leaves out stay.
  void keep_unnamed_fields(const std::vector<char>& read) {
    for (const ColumnRule& r : rules_) {
      if (r.rule == Rule::Taken || is_key(r.name) || !columns_.count(r.name)) continue;
      const files::FieldDef& f = field(r.name);
      std::memcpy(static_cast<char*>(file_.buffer()) + f.offset, read.data() + f.offset, f.width);
    }
  }

  std::size_t buffer_size() const {
    std::size_t end = 0;
    for (const files::FieldDef& f : file_.def().fields) end = std::max(end, f.offset + f.width);
    return end;
  }

  // The checks against the files: the job of a cost record, the cost record
  // of a transaction on file (the fields taken from it), no key twice.
  bool check_on_file(Row& row) {
    if (&file_ == &app_.JOBCOST) {
      app_.NAM.JOBNO = app_.COS.JOBNO;
      app_.JOBNAMES.get(data::NAMKY);
      if (app_.fs.error_code() != 0) {
        return fault(row.line, "JOBNO", "job " + app_.COS.JOBNO.trimmed() + " is not on file");
      }
      app_.COS.NAME = app_.NAM.NAME;
    }
    if (&file_ == &app_.JOBTRANS) {
      data::TrnRecord trn = app_.TRN;
      app_.COS.JOBNO = trn.TJOBNO;
      app_.COS.ITEM = trn.TITEM;
      app_.COS.SUB = trn.TSUB;
      app_.COS.TYPE = trn.TTYPE;
      app_.JOBCOST.get(data::COSNDX);
      app_.TRN = trn;
      if (app_.fs.error_code() != 0) {
        return fault(row.line, "TJOBNO",
                     "the job cost record " + trn.TJOBNO.trimmed() + " " +
                         std::to_string(trn.TITEM) + "/" + std::to_string(trn.TSUB) + "/" +
                         trn.TTYPE.trimmed() + " is not on file");
      }
      app_.TRN.TNAME = app_.COS.NAME;
      app_.TRN.TDESC = app_.COS.DESCR;
      app_.TRN.TUNIT = app_.COS.UNIT;
      return true;  // transactions may share their key
    }
    const std::string key = key_of();
    if (!keys_.insert(key).second)
      return fault(row.line, key_column(), "the same key as a row above");
    const std::vector<char> read = buffer_bytes();
    file_.get(0);
    const bool on_file = app_.fs.error_code() == 0;
    if (on_file && !o_.update) {
      std::memcpy(file_.buffer(), read.data(), read.size());
      return fault(row.line, key_column(),
                   "a record of this key is on file (--update rewrites it)");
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

  // The first key's value as the record file compares it: text with a-z
  // folded as the files fold it, numbers by their value, part by part.
  std::string key_of() const {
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
  std::string key_column() const { return file_.def().fields[0].name; }

  void require_written() {
    const int code = app_.fs.error_code();
    if (code == 0) return;
    if (code == 5) throw Failure(kInUse, "the folder is in use: nothing was imported");
    throw Failure(kDamaged, file_.def().filename + ": " + files::FileSystem::text_of(code) +
                                ": nothing was imported");
  }

  data::App& app_;
  const ImportOptions& o_;
  files::RecordFile& file_;
  const std::vector<ColumnRule>& rules_;
  std::map<std::string, std::size_t> columns_;
  std::size_t column_index_ = 0;
  std::set<std::string> keys_;
  std::vector<Row> rows_;
  int faults_ = 0;
};

std::string read_input(const std::string& path) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) throw Failure(kRefused, "cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
  const bool failed = std::ferror(in);
  if (in != stdin) std::fclose(in);
  if (failed) throw Failure(kRefused, "cannot read " + path);
  return text;
}

int run_import(const Context& context, const ImportOptions& o) {
  if (o.update && o.file == "transactions") {
    throw Failure(kUsage, "--update is for jobs and costs: transactions have no unique key");
  }
  const std::string text = read_input(o.csv);
  Session session(context.folder, files::Access::ReadWrite);
  session.open_all_for_writing();
  Import import(session.app(), o);
  if (!o.dry_run) session.begin_writing();
  if (!import.check(text)) throw Failure(kRefused, "nothing was imported");
  if (!o.dry_run) {
    import.write();
    if (!session.commit_writing())
      throw Failure(kInUse, "the folder is in use: nothing was imported");
  }
  std::cout << (o.dry_run ? "would import " : "imported ") << import.rows() << " records into "
            << import.file().def().filename;
  if (o.update) std::cout << ": " << import.added() << " added, " << import.changed() << " changed";
  std::cout << '\n';
  return kDone;
}

}  // namespace

Added add_import(CLI::App& app, const Context& context) {
  auto o = std::make_shared<ImportOptions>();
  CLI::App* sub = app.add_subcommand(
      "import", "Add the rows of a CSV file to a data file, all of them or none");
  sub->add_option("FILE", o->file, "jobs, costs or transactions")
      ->required()
      ->check(CLI::IsMember({"jobs", "costs", "transactions"}));
  sub->add_option("CSV", o->csv, "The CSV file, with a header row of column names; - for stdin")
      ->required();
  sub->add_flag("--dry-run", o->dry_run, "Check every row and tell, writing nothing");
  sub->add_flag("--update", o->update, "Rewrite a job or job cost record whose key is on file");
  sub->footer(
      "The columns are those of export, in any order. Each row is checked as the screens check\n"
      "what is typed; a refused row is reported as CSV:LINE: COLUMN: message and nothing is\n"
      "written (status 1).");
  return {sub, [&context, o] { return run_import(context, *o); }};
}

}  // namespace commands
