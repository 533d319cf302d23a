// The terminal: how fast keys are decoded, and how many bytes the ncurses
// terminal writes when a menu's highlight moves. Each benchmark runs ten
// times, interleaved at random with the others, and the fastest run of each
// is printed at the end.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "platform/display/screen_model.h"
#include "platform/term/curses_terminal.h"
#include "platform/term/key_decoder.h"
#include "harness/pty_capture.h"

namespace {

// Typing mixed with cursor keys and extended keys, as a session sends it:
// 32 keys (19 characters, 2 Enter, 2 Ctrl-Enter, Up, Down, F1, Ctrl-PgUp,
// Tab, Backspace, Ctrl-Left, Del).
constexpr std::string_view kBurst =
    "Job 1042 Smith\xc3\xa9\r\x1b[A\x1b[B\x1b[13;5u\x1b[27;5;13~\x1bOP\x1b[5;5~\t\x7f"
    "\x1b[1;5D\x1b[3~12.50\r";
constexpr std::size_t kKeysPerBurst = 32;

std::string session_bytes() {
  std::string bytes;
  while (bytes.size() < 64 * 1024) bytes += kBurst;
  return bytes;
}
std::size_t bursts(const std::string& bytes) { return bytes.size() / kBurst.size(); }

void BM_DecodeSessionBytes(benchmark::State& state) {
  const std::string bytes = session_bytes();
  std::vector<int> keys;
  keys.reserve(bytes.size());
  std::size_t wrong = 0;
  for (auto _ : state) {
    term::KeyDecoder decoder;
    keys.clear();
    decoder.feed(bytes, keys);
    benchmark::DoNotOptimize(keys.data());
    wrong += keys.size() != kKeysPerBurst * bursts(bytes);
  }
  bench::check_work(state, wrong == 0,
                    "decoded " + std::to_string(keys.size()) + " keys, not " +
                        std::to_string(kKeysPerBurst * bursts(bytes)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeSessionBytes)->UseRealTime();

// A menu of five items, 20 columns wide, light cyan on blue; the chosen item
// black on light grey.
screen::ScreenModel menu(int highlighted) {
  screen::ScreenModel model;
  const char* items[] = {"1 Transactions", "2 Job names", "3 Job costs", "4 Reports", "5 Quit"};
  for (int i = 0; i < 5; ++i) {
    const uint8_t attr = i == highlighted ? 0x70 : 0x1B;
    const std::string text = std::string(" ") + items[i];
    for (int col = 0; col < 20; ++col) {
      const char ch = col < int(text.size()) ? text[col] : ' ';
      model.at(8 + i, 30 + col) = {uint8_t(ch), attr};
    }
  }
  return model;
}

// Bytes written per highlight move (two rows of 20 cells change colour).
void BM_HighlightMoveBytes(benchmark::State& state) {
  term::PtyCapture pty;
  auto terminal = term::make_curses_terminal(pty.options());
  terminal->present(menu(0));
  terminal->beep();  // the pty keeps the order: when the bell arrives, all before it has
  pty.wait_for("\a");
  pty.take_output();
  const uint64_t start = pty.total_bytes();
  int highlighted = 0;
  for (auto _ : state) {
    highlighted = (highlighted + 1) % 5;
    terminal->present(menu(highlighted));
  }
  terminal->beep();
  pty.wait_for("\a");
  const double bytes = double(pty.total_bytes() - start - 1);
  bench::check_work(state, bytes > 0, "nothing was written to the terminal");
  state.counters["bytes_per_move"] = bytes / double(state.iterations());
}
BENCHMARK(BM_HighlightMoveBytes)->Iterations(500);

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
