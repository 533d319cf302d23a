// tavro import jobs|costs|transactions FILE: the rows of a CSV file (as
// export writes it) added to a data file, each checked as the screens check
// what a user types, all in one atomic group or none of them.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "commands/fields.h"
#include "commands/import_check.h"
#include "commands/progress.h"
#include "commands/session.h"
#include "commands/status.h"

namespace commands {

namespace {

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

void require_written(data::App& app, const files::RecordFile& file) {
  const int code = app.fs.error_code();
  if (code == 0) return;
  if (code == 5) throw Failure(kInUse, "the folder is in use: nothing was imported");
  throw Failure(kDamaged, file.def().filename + ": " + files::FileSystem::text_of(code) +
                              ": nothing was imported");
}

// Every row that adds or changes a record, in one group.
void write_rows(data::App& app, ImportCheck& import, Progress& progress) {
  files::RecordFile& file = import.file();
  files::Group group(app.fs);
  for (const ImportRow& r : import.rows()) {
    progress.step();
    if (!r.changes()) continue;
    std::memcpy(file.buffer(), r.record.data(), r.record.size());
    if (r.replaces) {
      file.get(0);  // the record of the same key, so that PUT rewrites it
      require_written(app, file);
      std::memcpy(file.buffer(), r.record.data(), r.record.size());
      file.put();
    } else {
      file.add();
    }
    require_written(app, file);
  }
  if (!group.commit()) throw Failure(kInUse, "the folder is in use: nothing was imported");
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

// What a dry run would do, row by row: each record added with its fields,
// each record changed with each field's old and new value.
void list_rows(ImportCheck& import, const std::string& csv) {
  const files::FileDef& def = import.file().def();
  for (const ImportRow& r : import.rows()) {
    if (!r.changes()) continue;
    std::string line = csv + ':' + std::to_string(r.line) + ": " +
                       (r.replaces ? "change " : "add ") + key_shown(def, r.record) + ":";
    bool first = true;
    for (const files::FieldDef& f : def.fields) {
      const std::string now = shown(f, r.record);
      if (r.replaces && shown(f, r.old) == now) continue;
      line += std::string(first ? " " : ", ") + f.name + ' ' +
              (r.replaces ? shown(f, r.old) + " -> " : "") + now;
      first = false;
    }
    std::cout << line << '\n';
  }
}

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

std::string records(std::size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

int run_import(const Context& context, CommandOptions& o) {
  o.separator = separator_named(o.separator_text);
  if (o.update && o.file == "transactions") {
    throw Failure(kUsage, "--update is for jobs and costs: transactions have no unique key");
  }
  if (!o.create) refuse_a_folder_without_books(context.folder, "--create starts new books there");
  const std::string text = read_input(o.csv);
  Session session(context.folder, o.dry_run ? files::Access::ReadOnly : files::Access::ReadWrite);
  if (o.dry_run) {
    open_for_dry_run(session, context.folder);
  } else {
    session.open_all_for_writing();
    session.begin_writing();
  }
  ImportCheck import(session.app(), o);
  if (!import.check(text)) throw Failure(kRefused, "nothing was imported");
  if (o.dry_run) {
    list_rows(import, o.csv);
  } else {
    Progress progress(context, "Importing " + o.file, long(import.rows().size()));
    write_rows(session.app(), import, progress);
    if (!session.commit_writing())
      throw Failure(kInUse, "the folder is in use: nothing was imported");
  }
  std::cout << (o.dry_run ? "would import " : "imported ") << records(import.rows().size())
            << " into " << import.file().def().filename;
  if (o.update) {
    const std::size_t unchanged = import.rows().size() - import.added() - import.changed();
    std::cout << ": " << import.added() << " added, " << import.changed() << " changed";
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
