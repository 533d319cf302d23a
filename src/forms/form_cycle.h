#pragma once
// The form cycle shared by every update form: open the form window, cycles of
// ACCEPT and field checks, the message line, the duplicate-key check, the
// write step and the delete confirmation. A form adds its window, its file,
// its presets, its per-cycle display refresh and its own field checks.
#include <functional>

#include "data/app.h"
#include "platform/files/record_file.h"
#include "platform/screen/field_loop.h"
#include "platform/screen/screen.h"

namespace forms {

// What a field check tells the cycle: Next goes on with the next field of
// the run, Fail ends the run of checks (a new cycle starts), Return ends the
// form (written or abandoned).
using Check = screen::Step;

class FormCycle;

struct FormDesc {
  screen::WindowDesc window;
  files::RecordFile* file = nullptr;        // the form's file
  int message_display = 1;                  // display area of the message line (FORMMSG)
  std::function<void(FormCycle&)> preset;   // before the fields are first shown
  std::function<void(FormCycle&)> refresh;  // every cycle, after the message line
  // The check of field f; the common checks below do the shared work.
  std::function<Check(FormCycle&, int f)> check;
  // A record the written one belongs to (a job cost record's job): when
  // given, ADD and PUT write only if find_parent finds it in `parent`, read
  // in the same group as the write, so that no other copy deletes it between
  // (else nothing is written and the failure shows as any failed write).
  files::RecordFile* parent = nullptr;
  std::function<void()> find_parent;
};

class FormCycle {
 public:
  FormCycle(data::App& app, const FormDesc& desc);
  // Runs the form until it is written or abandoned. RECMODE is 0 afterwards
  // when the record was written, unchanged when the form was abandoned.
  void run();

  data::App& app;
  screen::Screen& scr;

  // The null field of the write step and the pause field of the delete
  // confirmation: the form's last two fields.
  int write_field() const;
  int pause_field() const;
  // Record number of the record being changed or deleted (0 when adding).
  long saved_pointer() const { return saved_pointer_; }

  // --- the checks every form has -------------------------------------------
  // First field: Esc abandons; in delete mode the cursor goes straight to the
  // delete confirmation.
  Check first_field();
  // A required field that is blank or zero: beep, back to the field.
  Check required(int f, bool filled);
  // The field that completes the unique key `key`: a key of another record
  // shows "DUPLICATE NOT ALLOWED" and returns to `key_field`.
  Check duplicate_key(int key, int key_field);
  // ADD, PUT or DELETE by RECMODE, and the commit of a cascade's group. An
  // error (also a wait for a busy file given up) stops the program with its
  // text; when the user goes on, nothing is written and editing resumes.
  Check write_step();
  // The delete confirmation: Enter or Ctrl-Enter runs `work` (delete mode
  // only) and goes to the write step; Esc abandons; other keys beep.
  Check confirm_delete(const std::function<void()>& work = {});

 private:
  void start_cycle();
  void set_message_from_mode();
  int first_entry_field() const;

  const FormDesc& desc_;
  long saved_pointer_ = 0;
  // The record being changed or deleted as the form read it: taken up again
  // after the duplicate-key check reads other records of the file.
  files::RecordFile::Reading as_opened_;
};

// Runs a form described by desc.
void run_form(data::App& app, const FormDesc& desc);

}  // namespace forms
