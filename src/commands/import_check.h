#pragma once
// The rows of an import checked one at a time as they are read: each field
// as the screens check what a user types (import_rules.h), each row against
// the files (the job of a cost record, the cost record of a transaction, a
// key on file or in a row above), and what each row adds or changes.
//
// An import writes each row it takes into the open group as soon as it is
// checked, so that the memory it takes does not grow with the rows: a key
// given twice is found in the file itself, told from a record that was on
// file before by the record numbers the file held when the import began.
// A dry run writes nothing in the folder: it keeps the keys it has seen in
// a scratch file of its own, in a temporary folder elsewhere.
#include <functional>
#include <map>
#include <memory>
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

class ScratchKeys;

class ImportCheck {
 public:
  // A file of the App that is not open counts as one without records (a
  // dry run in a folder without it). An import (not a dry run) runs inside
  // the open group that it writes into.
  ImportCheck(data::App& app, const ImportOptions& o);
  ~ImportCheck();

  // The column names; false when refused (the reasons on stderr).
  bool read_header(const CsvRow& header);
  // Checks one row after the header. An import writes the row it takes; a
  // dry run hands it to `taken`.
  void check_row(const CsvRow& csv);
  // Whether every row is checked in a first reading before any is written
  // (transactions, checked against those on file before the import): the
  // rows are then read again after write_checked_rows.
  bool checks_before_writing() const { return !writes_ && !o_.dry_run; }
  void write_checked_rows();
  // A refusal of the whole file, at a line of it.
  void refuse(long line, const std::string& message) { fault(line, "", message); }
  bool refused() const { return faults_ > 0; }

  std::function<void(const ImportRow&)> taken;
  std::function<void()> before_first_fault;  // the first refusal is about to be written
  files::RecordFile& file() { return file_; }
  const ImportOptions& options() const { return o_; }
  std::size_t rows() const { return rows_; }
  std::size_t added() const { return added_; }
  std::size_t changed() const { return changed_; }

 private:
  bool fault(long line, const std::string& column, const std::string& message);
  bool is_key(const std::string& name) const;
  const files::FieldDef& field(const char* name) const;
  bool new_record_complete(const ImportRow& row);
  std::vector<char> buffer_bytes() const;
  void keep_unnamed_fields(const std::vector<char>& read);
  bool check_on_file(ImportRow& row);
  bool check_key(ImportRow& row);
  bool in_a_row_above(const std::vector<char>& read);
  void note_key(const std::vector<char>& read);
  void take(const ImportRow& row);
  void write(const ImportRow& row);
  void require_written(const files::RecordFile& file);
  bool job_on_file(const ImportRow& row);
  bool cost_record_on_file(const ImportRow& row);
  bool found(files::RecordFile& file, int key);
  bool on_file_before(long recno) const;
  std::string key_column() const { return file_.def().fields[0].name; }
  bool new_transaction(const ImportRow& row);
  bool pending_on_file(const std::string& fields);
  std::string posted_on_file(const std::string& fields);

  data::App& app_;
  const ImportOptions& o_;
  files::RecordFile& file_;
  const std::vector<ColumnRule>& rules_;
  std::map<std::string, std::size_t> columns_;  // the rules' names, each with its CSV column
  std::size_t width_ = 0;                       // the header's fields
  // An import: the records on file when it began, by number, less those
  // a row has taken up since (its key is then one of a row above).
  std::vector<bool> before_;
  std::unique_ptr<ScratchKeys> scratch_;  // a dry run's keys of the rows above
  bool writes_ = false;                   // each row taken is written as it is checked
  bool checked_ = false;                  // the rows' second reading: checked already
  std::size_t rows_ = 0;
  std::size_t added_ = 0;
  std::size_t changed_ = 0;
  int faults_ = 0;
};

// The bytes a record buffer of the file spans.
std::size_t record_size(const files::FileDef& def);

}  // namespace commands
