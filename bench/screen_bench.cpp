// The screen layer: what one keystroke costs from the terminal's bytes to the
// screen written, and how many bytes one highlight move in a menu sends to
// the terminal. Each benchmark runs ten times, interleaved at random with
// the others, and the fastest run of each is printed at the end; a run whose
// keys did not edit the field into the expected text is reported as an error.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "platform/cp437/fixed_string.h"
#include "platform/screen/screen.h"
#include "platform/term/curses_terminal.h"
#include "platform/term/headless.h"
#include "harness/pty_capture.h"

namespace {

using picture::Picture;

// A form of one 25-character name field, edited in insert mode.
screen::WindowDesc name_form(cp437::FixedString<25>& name) {
  screen::WindowDesc d;
  d.rows = 8;
  d.cols = 37;
  d.row = 8;
  d.col = 20;
  d.attr = 0x1B;
  d.frame_attr = 0x13;
  d.fields = {screen::Field::entry(5, 11, Picture::string(25), screen::bind(name), 0x1A, 0x70,
                                   {.insert = true})};
  return d;
}

// Twenty keys: typing, cursor moves and deletes, as the bytes a terminal sends.
const std::string kTwentyKeys =
    "Smith & So"
    "\x1b[D\x1b[D\x1b[3~\x1b[H\x1b[F\x7f"
    "ns\x1b[C\r";
constexpr int kKeysPerAccept = 20;
// What the twenty keys leave in the field.
constexpr std::string_view kEdited = "Smith & ns";

bool edited(const cp437::FixedString<25>& name) { return name.trimmed() == kEdited; }

// Decoding, editing and drawing into the model, on the headless terminal.
void BM_KeystrokeHeadless(benchmark::State& state) {
  term::Headless terminal;
  screen::Screen scr(terminal);
  cp437::FixedString<25> name;
  screen::Window w = scr.open(name_form(name));
  long wrong = 0;
  for (auto _ : state) {
    terminal.push_bytes(kTwentyKeys);
    name.blank();
    scr.show_field(1);  // the field starts again from its blank variable
    scr.select(1);
    scr.accept();
    wrong += !edited(name);
  }
  bench::check_work(state, wrong == 0, "the field read [" + name.trimmed() + "]");
  state.SetItemsProcessed(int64_t(state.iterations()) * kKeysPerAccept);
}
BENCHMARK(BM_KeystrokeHeadless)->UseRealTime();

// The whole road on a pseudo-terminal: bytes typed, read and decoded by the
// ncurses terminal, edited, and the changed cells written back.
void BM_KeystrokeThroughTerminal(benchmark::State& state) {
  std::unique_ptr<term::PtyCapture> pty;
  std::unique_ptr<term::Terminal> terminal;
  try {
    pty = std::make_unique<term::PtyCapture>();
    terminal = term::make_curses_terminal(pty->options());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  screen::Screen scr(*terminal);
  cp437::FixedString<25> name;
  screen::Window w = scr.open(name_form(name));
  long wrong = 0;
  for (auto _ : state) {
    pty->type(kTwentyKeys);
    name.blank();
    scr.show_field(1);  // the field starts again from its blank variable
    scr.select(1);
    scr.accept();
    wrong += !edited(name);
  }
  bench::check_work(state, wrong == 0, "the field read [" + name.trimmed() + "]");
  state.SetItemsProcessed(int64_t(state.iterations()) * kKeysPerAccept);
}
BENCHMARK(BM_KeystrokeThroughTerminal)->UseRealTime();

// The main menu: five items of 18 columns on a light grey area.
screen::WindowDesc main_menu() {
  screen::WindowDesc d;
  d.rows = 15;
  d.cols = 50;
  d.row = 6;
  d.col = 16;
  d.attr = 0x1E;
  d.frame_attr = 0x1B;
  d.dividers = {{3}};
  d.paints = {{4, 3, 11, 46, 0x70}};
  d.texts = {{2, 22, "MAIN MENU"}};
  std::vector<screen::Choice> items;
  const char* names[] = {"1. Transactions", "2. Job Names", "3. Job Cost File", "4. Reports",
                         "5. Quit"};
  for (int i = 0; i < 5; ++i) items.push_back({5 + 2 * i, 17, 18, names[i]});
  d.fields = {screen::Field::choice(5, 17, items, {}, 0x70, 0x70, true)};
  return d;
}

// Bytes written to the terminal per highlight move (Down) in the main menu.
void BM_MenuHighlightMoveBytes(benchmark::State& state) {
  std::unique_ptr<term::PtyCapture> pty;
  std::unique_ptr<term::Terminal> terminal;
  try {
    pty = std::make_unique<term::PtyCapture>();
    terminal = term::make_curses_terminal(pty->options());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  screen::Screen scr(*terminal);
  screen::Window w = scr.open(main_menu());
  scr.present();
  pty->wait_quiet();
  constexpr int kMoves = 20;
  std::string downs;
  for (int i = 0; i < kMoves; ++i) downs += "\x1b[B";
  uint64_t bytes = 0;
  int64_t moves = 0;
  for (auto _ : state) {
    pty->type(downs + "\r");
    pty->wait_quiet();
    const uint64_t start = pty->total_bytes();
    scr.accept();  // each Down is one present of the moved highlight
    pty->wait_quiet();
    bytes += pty->total_bytes() - start;
    moves += kMoves + 1;  // the first present shows the highlight arriving on item 1
  }
  bench::check_work(state, bytes > 0, "nothing was written to the terminal");
  state.counters["bytes_per_move"] = double(bytes) / double(moves);
}
BENCHMARK(BM_MenuHighlightMoveBytes)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_fastest();
  benchmark::Shutdown();
  return bench::exit_status(reporter);
}
