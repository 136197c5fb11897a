// The README repeats what the program says where a reader needs it in one
// place: how to install the udev rule, and what each exit code means. These
// tests keep its copies from drifting away from the program's own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/device/UdevRule.h"
#include "cli/options/ExitCodeHelp.h"

namespace {

std::vector<std::string> readmeLines() {
  std::ifstream in(std::string(UPDATER_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

TEST(ReadmeCopies, TheUdevInstallLinesAreTheProgramsOwn) {
  const std::vector<std::string> lines = readmeLines();
  ASSERT_FALSE(lines.empty()) << "README.md not read from " << UPDATER_SOURCE_DIR;
  for (const std::string& command :
       {udevInstallCommand(), std::string(kUdevReloadCommand), std::string(kUdevTriggerCommand)}) {
    EXPECT_TRUE(hasLine(lines, "    " + command)) << command;
  }
}

// Every code the help lists has its row in the README's table, and the
// table has no row for a code the program does not have.
TEST(ReadmeCopies, TheExitCodeTableHasARowForEveryCode) {
  const std::vector<std::string> lines = readmeLines();
  ASSERT_FALSE(lines.empty()) << "README.md not read from " << UPDATER_SOURCE_DIR;
  std::istringstream help(exitCodeHelp());
  std::string line;
  std::getline(help, line);
  int codes = 0;
  // The codes, up to the paragraph after them.
  for (; std::getline(help, line) && !line.empty(); ++codes) {
    EXPECT_EQ(std::stoi(line), codes) << line;
  }
  ASSERT_GT(codes, 0);
  for (int code = 0; code <= codes; ++code) {
    const std::string row = "| " + std::to_string(code) + " | ";
    int found = 0;
    for (const std::string& readme : lines) found += readme.rfind(row, 0) == 0 ? 1 : 0;
    EXPECT_EQ(found, code < codes ? 1 : 0) << "README rows for exit code " << code;
  }
}

}  // namespace
