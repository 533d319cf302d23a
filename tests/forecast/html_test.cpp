// The forecast page: its text (escaped, self-contained, over-running lines
// and blank figures marked) and its bar charts as a real browser draws them,
// measured in headless chromium's screenshot.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "forecast/html_page.h"
#include "forecast/png_image.h"

namespace forecast {
namespace {

namespace fs = std::filesystem;
using png::Rgb;

data::CosRecord record(const char* job, int item, const char* type, const char* descr,
                       double estamt, double actamt, double prcent) {
  data::CosRecord c;
  c.JOBNO = job;
  c.ITEM = static_cast<int16_t>(item);
  c.SUB = 1;
  c.TYPE = type;
  c.DESCR = descr;
  c.ESTAMT = estamt;
  c.ACTAMT = actamt;
  c.PRCENT = prcent;
  return c;
}

// Two jobs of types E L M. Job 100: type E runs over (EAC 1200 on an estimate
// of 1000); the chart's largest figure is the job's estimate, 4500. Job R&D:
// the actual of its E item is blank, and so are every sum it enters; type M
// is a credit, all negative; the largest figure is the job's estimate, 1300.
std::vector<Line> fixture() {
  const double kBlank = std::numeric_limits<double>::quiet_NaN();
  Builder b;
  b.add(record("100", 1, "E", "Dig & <haul>", 1000, 300, 0.25));  // EAC 1200
  b.add(record("100", 2, "L", "Crew", 2000, 500, 0.5));           // EAC 1000
  b.add(record("100", 3, "M", "Gravel", 1500, 1500, 1));          // EAC 1500
  b.add(record("R&D", 1, "E", "Loader", 800, kBlank, 0.5));       // AC, EAC blank
  b.add(record("R&D", 2, "L", "Crew", 600, 200, 0.5));            // EAC 400
  b.add(record("R&D", 3, "M", "Returned pipe", -100, -100, 1));   // EAC -100
  return b.finish();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The page says it is UTF-8: text of the files' code page is written so.
TEST(HtmlPage, CodePageTextIsWrittenAsUtf8) {
  Builder b;
  b.add(record("\x90-1", 1, "E", "CAF\x82 <FIT-OUT>", 1000, 300, 0.25));  // É-1, CAFé
  const std::string page = html_page(b.finish(), "Forecast");
  EXPECT_NE(page.find("charset=\"utf-8\""), std::string::npos);
  EXPECT_NE(page.find("CAF\xC3\xA9 &lt;FIT-OUT&gt;"), std::string::npos);
  EXPECT_NE(page.find("\xC3\x89-1"), std::string::npos);
  EXPECT_EQ(page.find('\x82'), std::string::npos);
  EXPECT_EQ(page.find('\x90'), std::string::npos);
}

// The page's sections, one per job.
std::vector<std::string> sections(const std::string& page) {
  std::vector<std::string> out;
  for (std::size_t at = page.find("<section"); at != std::string::npos;) {
    const std::size_t end = page.find("</section>", at);
    out.push_back(page.substr(at, end - at));
    at = page.find("<section", end);
  }
  return out;
}

TEST(HtmlPage, SelfContainedEscapedAndMarked) {
  const std::string page = html_page(fixture(), "Forecast <Smith & Sons>");
  std::string lower = page;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_EQ(lower.find("<script"), std::string::npos);
  EXPECT_EQ(lower.find("http://"), std::string::npos);
  EXPECT_EQ(lower.find("https://"), std::string::npos);
  EXPECT_EQ(lower.find("<link"), std::string::npos);

  // Every text from the records and the title is escaped.
  EXPECT_NE(page.find("<title>Forecast &lt;Smith &amp; Sons&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("Dig &amp; &lt;haul&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<haul>"), std::string::npos);
  EXPECT_EQ(page.find("R&D"), std::string::npos);

  const std::vector<std::string> jobs = sections(page);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_NE(jobs[1].find("<h2>Job R&amp;D</h2>"), std::string::npos);
  // Job 100: item 1 and the total of type E run over, in the table; and in
  // the chart the EAC bar of type E alone is in the over colour, with a mark.
  EXPECT_EQ(count(jobs[0], "<tr class=\"item over\">"), 1u);
  EXPECT_EQ(count(jobs[0], "<tr class=\"type-total over\">"), 1u);
  EXPECT_EQ(count(jobs[0], "<td class=\"mark\">\u25B2 over</td>"), 2u);
  EXPECT_EQ(count(jobs[0], std::string("fill=\"") + chart::kOverFill + "\"><title>"), 1u);
  EXPECT_EQ(count(jobs[0], "class=\"over\">\u25B2 over</text>"), 1u);
  EXPECT_EQ(count(jobs[1], "\u25B2"), 0u);
  EXPECT_EQ(count(jobs[1], " over\""), 0u);
  // The table shows a negative figure; the chart draws it at 0 and says so.
  EXPECT_NE(jobs[1].find("<td class=\"n\">-100.00</td>"), std::string::npos);
  EXPECT_NE(jobs[1].find("A negative figure is drawn as a bar of height 0"), std::string::npos);
  EXPECT_EQ(jobs[0].find("A negative figure"), std::string::npos);
  EXPECT_EQ(count(jobs[1], ">&lt; 0</text>"), 3u);  // type M's three bars
  // Blank figures: AC and EAC of type E and of the job have no bar (4), and
  // the legend says what n/a is.
  EXPECT_EQ(count(jobs[1], ">n/a</text>"), 4u);
  EXPECT_EQ(count(jobs[0], ">n/a</text>"), 0u);
  // On paper, each job on a page of its own.
  EXPECT_NE(page.find("section.job { break-after: page;"), std::string::npos);
}

TEST(HtmlPage, BarHeights) {
  struct Case {
    double figure, max;
    int height;
  } cases[] = {{4500, 4500, 200}, {1000, 4500, 44}, {1500, 4500, 67}, {1, 400, 1}, {0.9, 400, 0},
               {0, 4500, 0},      {-100, 1300, 0},  {100, 0, 0},      {100, -5, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(chart::bar_height(c.figure, c.max), c.height) << c.figure << " of " << c.max;
}

// --- the page in a browser ---

struct Bar {
  int x, top, bottom;  // bottom: one past the bar's last row
  Rgb fill;
};

bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// Every solid block of one of `fills` exactly a bar wide, found by its top
// left pixel; the legend's squares are narrower.
std::vector<Bar> bars_in(const png::Image& image, const std::vector<Rgb>& fills) {
  std::vector<Bar> bars;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (const Rgb& fill : fills) {
        auto is = [&](int px, int py) {
          return px >= 0 && py >= 0 && px < image.width && py < image.height &&
                 near(image.at(px, py), fill);
        };
        if (!is(x, y) || is(x - 1, y) || is(x, y - 1)) continue;
        int right = x, bottom = y;
        while (is(right, y)) ++right;
        while (is(x, bottom)) ++bottom;
        if (right - x == chart::kBarWidth) bars.push_back({x, y, bottom, fill});
      }
  return bars;
}

// The bars of each chart, by their baseline from the top of the page, each
// chart's bars from left to right.
std::vector<std::vector<Bar>> charts_of(const std::vector<Bar>& bars) {
  std::map<int, std::vector<Bar>> by_baseline;
  for (const Bar& b : bars) by_baseline[b.bottom].push_back(b);
  std::vector<std::vector<Bar>> out;
  for (auto& [baseline, chart] : by_baseline) {
    std::sort(chart.begin(), chart.end(), [](const Bar& a, const Bar& b) { return a.x < b.x; });
    out.push_back(chart);
  }
  return out;
}

bool have_chromium() { return std::system("command -v chromium > /dev/null 2>&1") == 0; }

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_chromium()) GTEST_SKIP() << "chromium is not installed: apt-get install -y chromium";
    std::string tmpl = (fs::temp_directory_path() / "tavro-html-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    if (const char* keep = std::getenv("TAVRO_KEEP_SCREENSHOT")) {
      fs::copy_file(dir_ / "page.html", fs::path(keep) / "forecast.html",
                    fs::copy_options::overwrite_existing);
      fs::copy_file(dir_ / "page.png", fs::path(keep) / "forecast.png",
                    fs::copy_options::overwrite_existing);
    }
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Writes the page and has headless chromium take a 1000x2000 screenshot of it.
  void screenshot(const std::string& page) {
    std::ofstream(dir_ / "page.html") << page;
    // Root (as in CI) cannot use chromium's sandbox.
    const std::string sandbox = geteuid() == 0 ? " --no-sandbox" : "";
    const std::string command =
        "timeout 120 chromium --headless" + sandbox +
        " --disable-gpu --disable-quic --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --hide-scrollbars"
        " --force-device-scale-factor=1 --user-data-dir='" +
        (dir_ / "profile").string() + "' --window-size=1000,2000 --screenshot='" +
        (dir_ / "page.png").string() + "' 'file://" + (dir_ / "page.html").string() + "' > '" +
        (dir_ / "chromium.log").string() + "' 2>&1 < /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "chromium failed (" << status << "), kept in " << dir_ << ":\n"
        << slurp(dir_ / "chromium.log");
  }

  fs::path dir_;
};

TEST_F(Browser, BarsStandInProportionToTheFigures) {
  ASSERT_NO_FATAL_FAILURE(screenshot(html_page(fixture(), "Forecast")));
  std::string error;
  const png::Image image = png::read((dir_ / "page.png").string(), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(image.width, 1000);
  ASSERT_EQ(image.height, 2000);

  const Rgb bac = png::colour(chart::kEstimateFill), ac = png::colour(chart::kActualFill),
            eac = png::colour(chart::kAtCompletionFill), over = png::colour(chart::kOverFill);
  const std::vector<std::vector<Bar>> charts = charts_of(bars_in(image, {bac, ac, eac, over}));
  ASSERT_EQ(charts.size(), 2u) << "the charts of the two jobs, one baseline each";

  struct Want {
    int slot;  // group x 3 + bar: per group BAC, AC, EAC
    Rgb fill;
    double figure;
  };
  // Per chart its largest figure and the bars that show, left to right: a
  // blank figure has none, a negative one is 0 high.
  // clang-format off
  const struct {
    double max;
    std::vector<Want> bars;
  } want[] = {
      {4500,
       {{0, bac, 1000}, {1, ac, 300},   {2, over, 1200},     // E runs over
        {3, bac, 2000}, {4, ac, 500},   {5, eac, 1000},      // L
        {6, bac, 1500}, {7, ac, 1500},  {8, eac, 1500},      // M
        {9, bac, 4500}, {10, ac, 2300}, {11, eac, 3700}}},   // the job
      {1300,
       {{0, bac, 800},                                       // E: AC and EAC blank
        {3, bac, 600},  {4, ac, 200},   {5, eac, 400},       // L; M all negative
        {9, bac, 1300}}},                                    // the job: AC and EAC blank
  };
  // clang-format on
  constexpr int kPitch = chart::kBarWidth + chart::kBarGap;
  constexpr int kGroupPitch = 3 * chart::kBarWidth + 2 * chart::kBarGap + chart::kGroupGap;
  for (std::size_t c = 0; c < 2; ++c) {
    const std::vector<Bar>& got = charts[c];
    ASSERT_EQ(got.size(), want[c].bars.size()) << "chart " << c;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Want& w = want[c].bars[i];
      const double exact = w.figure / want[c].max * chart::kFullHeight;
      EXPECT_TRUE(got[i].fill == w.fill) << "chart " << c << " bar " << i;
      EXPECT_NEAR(got[i].bottom - got[i].top, exact, 1.0) << "chart " << c << " bar " << i;
      // Side by side in their group, the groups at a fixed pitch.
      EXPECT_EQ(got[i].x - got[0].x, w.slot / 3 * kGroupPitch + w.slot % 3 * kPitch)
          << "chart " << c << " bar " << i;
    }
  }
}

}  // namespace
}  // namespace forecast
