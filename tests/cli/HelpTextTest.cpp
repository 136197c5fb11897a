// Every help text the program prints, word for word: what a user reads
// before anything else, and what the manual page is made from. The texts are
// kept in help/ beside this file; a change there is a change users see, so
// it is made on purpose.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands/Commands.h"

namespace {

std::string expectedText(const std::string& file) {
  std::ifstream in(std::string(UPDATER_SOURCE_DIR) + "/tests/cli/help/" + file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HelpText, EveryHelpTextAsUsersReadIt) {
  struct Case {
    std::vector<std::string> args;
    const char* file;
  };
  const Case cases[] = {
      {{"--help"}, "updater-cli.txt"},
      {{"help"}, "updater-cli.txt"},
      {{"--help-all"}, "updater-cli-all.txt"},
      {{"help", "flash"}, "flash.txt"},
      {{"verify", "--help"}, "verify.txt"},
      {{"help", "connect"}, "connect.txt"},
      {{"help", "info"}, "info.txt"},
      {{"list", "-h"}, "list.txt"},
      {{"help", "make-image"}, "make-image.txt"},
      {{"help", "simulate"}, "simulate.txt"},
      {{"help", "udev-rule"}, "udev-rule.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string expected = expectedText(c.file);
    ASSERT_FALSE(expected.empty()) << c.file << " not read from " << UPDATER_SOURCE_DIR;
    const ParseResult result = parseCommandLine(c.args);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.output, expected);
  }
}

}  // namespace
