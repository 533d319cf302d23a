#include "platform/print/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using print::Frame;
using print::Layout;
using print::Section;

// The printer as a string; it can be made to refuse bytes.
struct Paper : print::Output {
  std::string bytes;
  bool refuse = false;
  int sends = 0;
  bool send(std::string_view b) override {
    ++sends;
    if (refuse) return false;
    bytes.append(b);
    return true;
  }
};

long line_feeds(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

// Two header lines ("\n\rHEAD\n\r\r"), page length 3, two blank footer lines:
// 7 line feeds a page.
Layout small_layout() {
  Layout l{3, Section({0, 4}), Section({0, 0})};
  l.header.text(2, 1, "HEAD");
  return l;
}

Section line(const char* text) {
  Section s({static_cast<int>(std::string(text).size())});
  s.text(1, 1, text);
  return s;
}

const std::string kHead = "\n\rHEAD\n\r\r";
const std::string kFoot = "\n\n\r\r";

TEST(Frame, PageBreaksComeBeforeTheLineThatWouldPassThePageLength) {
  Layout l = small_layout();
  Paper paper;
  Frame f(l, paper);
  Section a = line("A"), b = line("B"), c = line("C"), d = line("D");
  Section mark;  // a section without lines
  f.start();
  f.print(a);
  f.print(b);
  f.print(c);  // reaches the page length exactly: stays on the page
  EXPECT_EQ(f.body_lines(), 3);
  f.print(mark);  // without lines: never breaks the page
  f.print(d);     // the 4th body line starts page 2
  f.finish();
  EXPECT_EQ(paper.bytes, kHead + "A\n\r\r" + "B\n\r\r" + "C\n\r\r" + "\r" +  //
                             "\r" + kFoot + kHead + "D\n\r\r" + "\r\n\n" + kFoot);
  EXPECT_EQ(line_feeds(paper.bytes), 14);
  EXPECT_FALSE(f.started());
}

TEST(Frame, ASectionThatDoesNotFitMovesWhole) {
  Layout l = small_layout();
  Paper paper;
  Frame f(l, paper);
  Section a = line("A"), b = line("B");
  Section total({2, 0});
  total.text(1, 1, "TT");
  f.start();
  f.print(a);
  f.print(b);
  f.print(total);  // 2 + 2 > 3: both lines go to the next page
  f.finish();
  EXPECT_EQ(paper.bytes,
            kHead + "A\n\r\r" + "B\n\r\r" + "\r\n" + kFoot + kHead + "TT\n\n\r\r" + "\r\n" + kFoot);
  EXPECT_EQ(line_feeds(paper.bytes), 14);
}

TEST(Frame, AnEmptyReportIsOnePaddedPage) {
  Layout l = small_layout();
  Paper paper;
  Frame f(l, paper);
  f.start();
  f.start();  // already started: nothing
  f.finish();
  f.finish();  // not started: nothing
  EXPECT_EQ(paper.bytes, kHead + "\r\n\n\n" + kFoot);
}

TEST(Frame, EveryPageIsSixtySixLineFeeds) {
  // The quantities report's proportions: 8 header lines, 56 body lines, 2 footer lines.
  Layout l{56, Section({0, 0, 5, 0, 0, 0, 0, 0}), Section({0, 0})};
  l.header.text(3, 1, "TITLE");
  Section detail = line("D");
  Section group_total({1, 0});
  group_total.text(1, 1, "T");
  for (int details : {0, 55, 56, 57, 200}) {
    Paper paper;
    Frame f(l, paper);
    f.start();
    for (int i = 0; i < details; ++i) {
      f.print(detail);
      if (i % 7 == 6) f.print(group_total);
    }
    f.finish();
    long lfs = line_feeds(paper.bytes);
    EXPECT_EQ(lfs % 66, 0) << details << " details";
    EXPECT_GE(lfs / 66, 1);
  }
  // 56 body lines fill one page; the 57th starts the second.
  Paper paper;
  Frame f(l, paper);
  f.start();
  for (int i = 0; i < 57; ++i) f.print(detail);
  f.finish();
  EXPECT_EQ(line_feeds(paper.bytes), 132);
  std::size_t second_title = paper.bytes.find("TITLE", paper.bytes.find("TITLE") + 1);
  ASSERT_NE(second_title, std::string::npos);
  std::string first_page = paper.bytes.substr(0, second_title);
  EXPECT_EQ(std::count(first_page.begin(), first_page.end(), 'D'), 56);
}

TEST(Frame, TwoReportsInARowEachHaveTheirHeader) {
  Layout l = small_layout();
  Paper paper;
  Section a = line("A");
  for (int run = 0; run < 2; ++run) {
    Frame f(l, paper);
    f.start();
    f.print(a);
    f.finish();
  }
  std::string one = kHead + "A\n\r\r" + "\r\n\n" + kFoot;
  EXPECT_EQ(paper.bytes, one + one);
}

TEST(Frame, BytesThatDoNotReachThePrinterAreNotCounted) {
  Layout l = small_layout();
  Paper paper;
  Frame f(l, paper);
  Section a = line("A");
  f.start();
  f.print(a);
  paper.refuse = true;
  f.print(a);
  f.print(a);
  EXPECT_EQ(f.body_lines(), 1);
  paper.refuse = false;
  f.print(a);
  f.finish();
  EXPECT_EQ(paper.bytes, kHead + "A\n\r\r" + "A\n\r\r" + "\r\n" + kFoot);
}

TEST(Frame, TheBreakCheckRunsBeforeEverySend) {
  Layout l = small_layout();
  Paper paper;
  int checks = 0;
  Frame f(l, paper, [&] {
    ++checks;
    if (checks == 4) throw 42;  // the user ends the program at the "Program Stop" window
  });
  Section a = line("A");
  f.start();                      // 1
  f.print(a);                     // 2
  f.print(a);                     // 3
  EXPECT_THROW(f.print(a), int);  // 4: nothing more is sent
  EXPECT_EQ(paper.sends, 3);
  EXPECT_EQ(checks, 4);
}

}  // namespace
