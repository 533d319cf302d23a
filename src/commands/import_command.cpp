// tavro import jobs|costs|transactions FILE: the rows of a CSV file (as
// export writes it) added to a data file, each checked as the screens check
// what a user types, all in one atomic group or none of them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "commands/fields.h"
#include "commands/import_check.h"
#include "commands/import_scratch.h"
#include "commands/progress.h"
#include "commands/session.h"
#include "commands/status.h"
#include "commands/wording.h"

namespace commands {

namespace {

bool is_regular_file(std::FILE* file) {
  struct stat st;
  return ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

// The CSV as a stream that can be read twice: a file as it is; standard
// input, a pipe or a device copied first into a temporary file (outside the
// data folder, gone when it is closed, even after a kill).
class Input {
 public:
  explicit Input(const std::string& path) : path_(path) {
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in) throw Failure(kRefused, "cannot read " + path + ": " + std::strerror(errno));
    if (in != stdin && is_regular_file(in)) {
      file_ = in;
      return;
    }
    try {
      file_ = temporary_file();
    } catch (...) {
      if (in != stdin) std::fclose(in);
      throw;
    }
    copy(in);
  }
  ~Input() { std::fclose(file_); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  std::FILE* file() { return file_; }
  const std::string& path() const { return path_; }
  void rewind() {
    if (std::fseek(file_, 0, SEEK_SET) != 0) throw Failure(kRefused, "cannot read " + path_);
  }
  [[noreturn]] void failed() const { throw Failure(kRefused, "cannot read " + path_); }

 private:
  void copy(std::FILE* in) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
      if (std::fwrite(buf, 1, n, file_) != n) break;
    }
    const bool bad = std::ferror(in) || std::ferror(file_);
    if (in != stdin) std::fclose(in);
    if (bad) failed();
    rewind();
  }

  std::string path_;
  std::FILE* file_ = nullptr;
};

// The rows after the header, read once through for the file's form before
// any is checked: a CSV that does not read as CSV is refused as a whole.
// -1 when it is refused.
long rows_after_header(Input& input, char separator, ImportCheck& check) {
  CsvReader reader(input.file(), separator);
  CsvRow row;
  long rows = 0;
  while (reader.next(row)) ++rows;
  if (reader.read_failed()) input.failed();
  input.rewind();
  if (reader.error()) {
    check.refuse(reader.error_line(), *reader.error());
    return -1;
  }
  if (rows == 0) {
    check.refuse(1, "the header row is missing");
    return -1;
  }
  return rows - 1;
}

// Each row checked as it is read; an import writes what it takes into the
// open group.
void check_rows(Input& input, char separator, ImportCheck& check, Progress* progress) {
  CsvReader reader(input.file(), separator);
  CsvRow row;
  if (!reader.next(row) || !check.read_header(row)) return;
  while (reader.next(row)) {
    check.check_row(row);
    if (progress) progress->step();
  }
  if (reader.read_failed()) input.failed();
}

// A field's value as the listing of a dry run shows it: text quoted.
std::string shown(const files::FieldDef& field, const std::vector<char>& record) {
  const Value v = field_value(field, record.data());
  return v.is_text ? '"' + v.text + '"' : number_text(v.number);
}

std::string key_shown(const files::FileDef& def, const std::vector<char>& record) {
  std::string key;
  for (int c : def.keys[0].components) {
    const Value v = field_value(def.fields[c], record.data());
    key += (key.empty() ? "" : " ") + (v.is_text ? v.text : number_text(v.number));
  }
  return key;
}

// What a dry run would do, one line per row: each record added with its
// fields, each record changed with each field's old and new value.
std::string listed(const files::FileDef& def, const ImportRow& r, const std::string& csv) {
  std::string line = csv + ':' + std::to_string(r.line) + ": " + (r.replaces ? "change " : "add ") +
                     key_shown(def, r.record) + ":";
  bool first = true;
  for (const files::FieldDef& f : def.fields) {
    const std::string now = shown(f, r.record);
    if (r.replaces && shown(f, r.old) == now) continue;
    line += std::string(first ? " " : ", ") + f.name + ' ' +
            (r.replaces ? shown(f, r.old) + " -> " : "") + now;
    first = false;
  }
  return line + '\n';
}

// The dry run's listing, kept in a temporary file (outside the data folder)
// until every row is checked: it is shown only when none is refused.
class Listing {
 public:
  Listing() : file_(temporary_file()) {}
  ~Listing() { std::fclose(file_); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  void add(const std::string& line) {
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size())
      throw Failure(kDamaged, "cannot write the dry run's listing to a temporary file");
  }
  void show() {
    std::rewind(file_);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) std::cout.write(buf, long(n));
  }

 private:
  std::FILE* file_;
};

// A dry run reads the folder as a reader does, the files that are there:
// nothing is made or written, not even an empty file.
void open_for_dry_run(Session& session, const std::string& folder) {
  for (files::RecordFile* f : session.app().job_files()) {
    if (std::filesystem::exists(std::filesystem::path(folder) / f->def().filename))
      session.open(*f);
  }
  session.begin_moment();
}

// The options as typed, before they are read.
struct CommandOptions : ImportOptions {
  std::string separator_text;
};

char separator_named(const std::string& text) {
  if (text.empty()) return 0;
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1 || text == "\"" || text == "\r" || text == "\n")
    throw Failure(kUsage, "--separator takes one character other than a quote, or tab");
  return text[0];
}

// Every row checked, the listing shown when none is refused.
void dry_run(Input& input, char separator, ImportCheck& check) {
  Listing listing;
  const files::FileDef& def = check.file().def();
  const std::string csv = input.path();
  check.taken = [&](const ImportRow& r) {
    if (r.changes()) listing.add(listed(def, r, csv));
  };
  check_rows(input, separator, check, nullptr);
  if (check.refused()) throw Failure(kRefused, "nothing was imported");
  listing.show();
}

// Every row checked and written in one group, committed when none is refused.
void import_rows(const Context& context, Session& session, Input& input, char separator,
                 ImportCheck& check, long rows) {
  files::Group group(session.app().fs);
  if (check.checks_before_writing()) {
    check_rows(input, separator, check, nullptr);
    if (check.refused()) throw Failure(kRefused, "nothing was imported");
    input.rewind();
    check.write_checked_rows();
  }
  Progress progress(context, "Importing " + check.options().file, rows);
  check.before_first_fault = [&progress] { progress.stop(); };
  check_rows(input, separator, check, &progress);
  if (check.refused()) throw Failure(kRefused, "nothing was imported");
  if (!group.commit() || !session.commit_writing())
    throw Failure(kInUse, "the folder is in use: nothing was imported");
}

int run_import(const Context& context, CommandOptions& o) {
  o.separator = separator_named(o.separator_text);
  if (o.update && o.file == "transactions") {
    throw Failure(kUsage, "--update is for jobs and costs: transactions have no unique key");
  }
  if (!o.create) refuse_a_folder_without_books(context.folder, "--create starts new books there");
  Input input(o.csv);
  Session session(context.folder, o.dry_run ? files::Access::ReadOnly : files::Access::ReadWrite);
  if (o.dry_run) {
    open_for_dry_run(session, context.folder);
  } else {
    session.open_all_for_writing();
    session.begin_writing();
  }
  const char separator = o.separator ? o.separator : separator_of(input.file());
  ImportCheck check(session.app(), o);
  const long rows = rows_after_header(input, separator, check);
  if (rows < 0) throw Failure(kRefused, "nothing was imported");
  if (o.dry_run) {
    dry_run(input, separator, check);
  } else {
    import_rows(context, session, input, separator, check, rows);
  }
  std::cout << (o.dry_run ? "would import " : "imported ")
            << counted(long(check.rows()), "record", "records") << " into "
            << check.file().def().filename;
  if (o.update) {
    const std::size_t unchanged = check.rows() - check.added() - check.changed();
    std::cout << ": " << check.added() << " added, " << check.changed() << " changed";
    if (unchanged > 0) std::cout << ", " << unchanged << " as on file already";
  }
  std::cout << '\n';
  return kDone;
}

}  // namespace

Added add_import(CLI::App& app, const Context& context) {
  auto o = std::make_shared<CommandOptions>();
  CLI::App* sub = app.add_subcommand(
      "import", "Add the rows of a CSV file to a data file, all of them or none");
  sub->add_option("FILE", o->file, "jobs, costs or transactions")
      ->required()
      ->check(CLI::IsMember({"jobs", "costs", "transactions"}));
  sub->add_option("CSV", o->csv, "The CSV file, with a header row of column names; - for stdin")
      ->required();
  sub->add_flag("--dry-run", o->dry_run,
                "Check every row and list each record it would add or change, writing nothing");
  sub->add_flag("--update", o->update,
                "Change the fields the CSV names in a job or job cost record whose key is on "
                "file; the other fields stay");
  sub->add_flag("--create", o->create,
                "Start new books in a folder that holds none of the data files");
  sub->add_flag("--allow-duplicates", o->allow_duplicates,
                "Import a transaction equal field for field to one pending or posted");
  sub->add_option("--separator", o->separator_text,
                  "The character between fields, or tab (default: ';' when the header line has "
                  "semicolons and no commas, ',' otherwise)")
      ->type_name("CHAR");
  sub->add_flag("--decimal-comma", o->decimal_comma,
                "Numbers with a decimal comma and points between thousands (1.234,50)");
  sub->add_option("--ignore-column", o->ignored_columns,
                  "Skip the column of this name (may be given again)")
      ->type_name("NAME");
  sub->footer(
      "The columns are those of export, in any order. Each row is checked as the screens check\n"
      "what is typed; a refused row is reported as CSV:LINE: COLUMN: message and nothing is\n"
      "written (status 1).");
  return {sub, [&context, o] { return run_import(context, *o); }};
}

}  // namespace commands
