#pragma once
// The posting run: every pending transaction of JOBTRANS.DAT added into its
// job cost record and deleted, in TRN:TRNDX order. POSTRANS (the confirmation
// window) and TRANPOST (the posting window and the run) are declared with the
// other procedures in shell/procedures.h; this header holds what they are
// built from, for the tests and the benchmark.
#include <chrono>
#include <functional>

#include "data/app.h"
#include "platform/screen/screen.h"

namespace posting {

// How the run groups its writes into atomic groups. A transaction's PUT into
// JOBCOST.DAT and its DELETE from JOBTRANS.DAT are always in the same group, so
// no transaction is ever both posted and pending, nor deleted unposted. A
// group is committed when it holds `transactions` transactions or has been
// open for `interval`, and at the end of the run. Ctrl-Break is looked for
// right after each commit, so the stop window never leaves work half done.
//
// A durable commit across the two files costs tens of milliseconds, and
// transactions spread over the job cost file make each commit rewrite most of
// it, so commits go by time: the interval bounds both their share of the run
// and how long Ctrl-Break waits for its window. After a commit that took
// longer than an eighth of the interval, the next group stays open eight
// times as long as that commit took (at most four intervals), so that
// commits stay about a ninth of the run.
struct Batching {
  long transactions = 100000;
  std::chrono::milliseconds interval{250};
};

struct Outcome {
  long posted = 0;  // added into their job cost records and deleted
  long kept = 0;    // left pending: their job cost records do not exist (of those read)
  // A wait for a busy file was given up: the groups committed before it stay
  // posted, the open one was rolled back, the rest is pending.
  bool given_up = false;
};

// What a posting run tells the waiting window while another copy's run goes on.
inline constexpr const char* kWaitingForAnotherRun =
    "Another copy of TAVRO is posting: waiting for its run to end";

// Adds one transaction into a job cost record: the fraction completed
// (capped at 1 after the addition, not limited from below), the quantity and
// the amount, all in double precision.
void add_into(data::CosRecord& cos, const data::TrnRecord& trn);

// Runs the posting over JOBTRANS.DAT without any window. A transaction whose
// job cost record does not exist stays pending and the run goes on past it.
// Errors that are not reported back halt (the open group is rolled back);
// a wait for a busy file given up ends the run (Outcome::given_up).
// Every commit is durable when the files are (FileSystem::durable()).
// REQUIRES: the three files are open; no atomic group is open.
// between_groups, when given, is called after each commit and before the
// next group begins, with nothing of the run held but its folder lock: a
// test stops a run there, where another copy meets it.
Outcome post_transactions(data::App& app, const Batching& batching = {},
                          const std::function<void()>& between_groups = {});

// The screens (window coordinates inside each description).
screen::WindowDesc confirmation_window(data::App& app);  // POSTRANS, 11 x 44
screen::WindowDesc posting_window();                     // TRANPOST, 7 x 44
screen::WindowDesc not_posted_window(long kept);         // centred on the screen

// Shows the not-posted window with the number of transactions kept and waits
// for one key.
void tell_not_posted(data::App& app, long kept);

}  // namespace posting
