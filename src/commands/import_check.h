#pragma once
// The rows of an import checked before anything is written: each field as
// the screens check what a user types (import_rules.h), each row against
// the files (the job of a cost record, the cost record of a transaction, a
// key on file), and what each row would add or change.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/csv_reader.h"
#include "commands/import_rules.h"
#include "data/app.h"

namespace commands {

struct ImportOptions {
  std::string file;  // jobs, costs or transactions
  std::string csv;   // the CSV file's name, - for stdin
  bool dry_run = false;
  bool update = false;
  bool create = false;
  bool allow_duplicates = false;  // transactions equal to one pending or posted
  char separator = 0;             // 0: as the header line shows (separator_of)
  bool decimal_comma = false;     // numbers as "1.234,5"
  std::vector<std::string> ignored_columns;
};

// One row's record and its place in the file.
struct ImportRow {
  long line = 0;
  std::vector<char> record;  // the record buffer as the row would leave it
  bool replaces = false;     // --update: the record of its key on file is rewritten
  std::vector<char> old;     // replaces: the record on file as it stands
  bool changes() const { return !replaces || record != old; }
};

class ImportCheck {
 public:
  // A file of the App that is not open counts as one without records (a
  // dry run in a folder without it).
  ImportCheck(data::App& app, const ImportOptions& o);

  // Reads and checks every row; false when any is refused (all reasons on stderr).
  bool check(const std::string& text);

  const std::vector<ImportRow>& rows() const { return rows_; }
  files::RecordFile& file() { return file_; }
  std::size_t added() const;
  std::size_t changed() const;

 private:
  bool fault(long line, const std::string& column, const std::string& message);
  bool read_header(const CsvRow& header);
  bool is_key(const std::string& name) const;
  const files::FieldDef& field(const char* name) const;
  void check_row(const CsvRow& csv);
  bool new_record_complete(const ImportRow& row);
  std::vector<char> buffer_bytes() const;
  void keep_unnamed_fields(const std::vector<char>& read);
  bool check_on_file(ImportRow& row);
  bool job_on_file(const ImportRow& row);
  bool cost_record_on_file(const ImportRow& row);
  bool found(files::RecordFile& file, int key);
  std::string key_of() const;
  std::string key_column() const { return file_.def().fields[0].name; }
  void note_transactions_on_file();
  bool new_transaction(const ImportRow& row);

  data::App& app_;
  const ImportOptions& o_;
  files::RecordFile& file_;
  const std::vector<ColumnRule>& rules_;
  std::map<std::string, std::size_t> columns_;  // the rules' names, each with its CSV column
  std::size_t width_ = 0;                       // the header's fields
  std::set<std::string> keys_;
  // The transactions pending and posted, by their fields, each with where it is.
  std::map<std::string, std::string> transactions_;
  std::vector<ImportRow> rows_;
  int faults_ = 0;
};

// The bytes a record buffer of the file spans.
std::size_t record_size(const files::FileDef& def);

}  // namespace commands
