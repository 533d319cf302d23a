#include "forms/form_cycle.h"

#include "platform/screen/field_loop.h"

namespace forms {

namespace {

// An atomic group still open when the form ends unwritten is rolled back:
// a cascade must never stay half done.
struct GroupGuard {
  files::FileSystem& fs;
  ~GroupGuard() {
    if (fs.in_group()) fs.rollback_group();
  }
};

}  // namespace

FormCycle::FormCycle(data::App& a, const FormDesc& desc) : app(a), scr(a.scr), desc_(desc) {}

int FormCycle::write_field() const { return static_cast<int>(desc_.window.fields.size()) - 1; }
int FormCycle::pause_field() const { return static_cast<int>(desc_.window.fields.size()); }

int FormCycle::first_entry_field() const {
  const auto& fields = desc_.window.fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto kind = fields[i].kind;
    if (kind == screen::Field::Kind::Entry || kind == screen::Field::Kind::Choice)
      return static_cast<int>(i) + 1;
  }
  return 1;
}

void FormCycle::run() {
  GroupGuard guard{app.fs};
  screen::Window window = scr.open(desc_.window);
  scr.hide_cursor();
  if (desc_.preset) desc_.preset(*this);
  scr.show_fields();
  if (app.RECMODE == 1) saved_pointer_ = 0;
  if (app.RECMODE == 2 || app.RECMODE == 3) saved_pointer_ = desc_.file->pointer();
  as_opened_ = saved_pointer_ == 0 ? files::RecordFile::Reading{} : desc_.file->reading();

  screen::run_field_loop(scr, {.field_code = [this](int f) { return desc_.check(*this, f); },
                               .start_of_cycle = [this] { start_cycle(); },
                               .after_accept = [this] { set_message_from_mode(); }});
}

void FormCycle::start_cycle() {
  app.FORMMSG = screen::centre(app.FORMMSG.view(), 30);
  scr.display(desc_.message_display, app.FORMMSG.view());
  if (desc_.refresh) desc_.refresh(*this);
}

void FormCycle::set_message_from_mode() {
  switch (app.RECMODE) {
    case 1:
      app.FORMMSG = "Record will be Added";
      break;
    case 2:
      app.FORMMSG = "Record will be Changed";
      break;
    case 3:
      app.FORMMSG = "Press Enter to Delete";
      break;
    default:
      break;
  }
}

Check FormCycle::first_field() {
  if (scr.key() == keys::ESC) return Check::Return;
  if (app.RECMODE == 3) scr.select(pause_field());
  return Check::Next;
}

Check FormCycle::required(int f, bool filled) {
  if (filled) return Check::Next;
  scr.beep();
  scr.select(f);
  return Check::Fail;
}

Check FormCycle::duplicate_key(int key, int key_field) {
  files::RecordFile& file = *desc_.file;
  file.get(key);
  if (app.fs.error_code() == 0 && file.pointer() != saved_pointer_) {
    file.blank();
    file.resume(as_opened_);  // adding: no record, the buffer stays blank
    scr.copy_fields();
    app.FORMMSG = "DUPLICATE NOT ALLOWED";
    scr.select(key_field);
    scr.beep();
    return Check::Fail;
  }
  file.resume(as_opened_);
  scr.copy_fields();
  return Check::Next;
}

Check FormCycle::write_step() {
  files::RecordFile& file = *desc_.file;
  const bool needs_parent = desc_.parent && (app.RECMODE == 1 || app.RECMODE == 2);
  if (needs_parent) {
    app.fs.begin_group({&file}, {desc_.parent});
    if (app.fs.wait_given_up()) {
      app.fs.set_error(5);  // the wait for the files was given up: nothing is read or written
    } else {
      desc_.find_parent();
    }
  }
  switch (needs_parent && app.fs.error_code() != 0 ? 0 : app.RECMODE) {
    case 1:
      file.add();
      break;
    case 2:
      file.put();
      break;
    case 3:
      file.del();
      break;
    default:
      break;
  }
  // A cascade's group commits with the write; a wait for a busy file given
  // up there fails it like the write.
  bool written = app.fs.error_code() == 0;
  if (written && app.fs.in_group()) written = app.fs.commit_group();
  if (!written) {
    // Nothing of this write may stay half done: undo the group first, then
    // tell the user. Going on keeps the form open with nothing written.
    const bool given_up = app.fs.wait_given_up();
    if (app.fs.in_group()) app.fs.rollback_group();
    scr.stop(app.fs.error_text());
    // The record to delete is still there: it is the current record again,
    // so that Enter at the confirmation deletes it.
    if (given_up && app.RECMODE == 3) file.resume(as_opened_);
    scr.select(app.RECMODE == 3 ? pause_field() : first_entry_field());
    return Check::Fail;
  }
  app.RECMODE = 0;
  return Check::Return;
}

Check FormCycle::confirm_delete(const std::function<void()>& work) {
  if (app.RECMODE != 3) return Check::Next;
  const int k = scr.key();
  if (k == keys::ENTER || k == keys::CTRL_ENTER) {
    if (work) work();
    scr.select(write_field());
    return Check::Next;
  }
  // Esc leaves without deleting; moving back onto the write step would delete.
  if (k == keys::ESC) return Check::Return;
  scr.beep();
  scr.select(pause_field());
  return Check::Fail;
}

void run_form(data::App& app, const FormDesc& desc) { FormCycle(app, desc).run(); }

}  // namespace forms
