// The bash completion make install puts in place: commands, what each takes
// and its options, from the script itself (with or without bash-completion).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the script in a fresh bash with the cursor on the last word: for "tavro f" there are two
// words and COMP_CWORD is 1. The candidates come back on one line, joined by blanks. The words go
// inside a single-quoted shell argument, so they must hold no single quote.
std::string complete(const std::string& words) {
  const std::string script = std::string(TAVRO_SOURCE_DIR) + "/doc/tavro.bash";
  const std::string cmd = "bash -c 'source \"" + script + "\"; COMP_WORDS=(" + words +
                          "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tavro; "
                          "echo \"${COMPREPLY[*]}\"'";
  std::string out;
  // If popen fails, the result stays empty and matches no expected line, as each ends in a
  // newline.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST(Completion, CommandsReportsFormatsAndOptions) {
  EXPECT_EQ(complete("tavro f"), "forecast\n");
  EXPECT_EQ(complete("tavro -C /tmp ex"), "export\n");
  // Candidates are compared in the order the script gives them, which is not alphabetical here.
  EXPECT_EQ(complete("tavro print type-"), "type-quantities type-percentages\n");
  EXPECT_EQ(complete("tavro export jo"), "jobs journal\n");
  EXPECT_EQ(complete("tavro forecast --format h"), "html\n");
  EXPECT_EQ(complete("tavro journal --type M"), "M\n");
  EXPECT_EQ(complete("tavro undo-posting --d"), "--dry-run\n");
  EXPECT_EQ(complete("tavro --q"), "--quiet\n");
  EXPECT_EQ(complete("tavro --database service=books ch"), "check\n");
  EXPECT_EQ(complete("tavro forecast --o"), "--output\n");
  EXPECT_EQ(complete("tavro print quantities --a"), "--all-jobs\n");
}

}  // namespace
