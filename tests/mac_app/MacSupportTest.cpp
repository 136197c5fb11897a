/*
 * Checks two helpers on their own: the test of modifier-key flags runs from a table of bit masks,
 * while the file-reading tests share a fixture that gives each test its own temporary path and
 * removes what was written there. Together the reading tests pin down the contract for full, empty
 * and missing files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mac/app/BundleFile.h"
#include "mac/app/DebugSwitch.h"

TEST(DebugSwitch, OptionAloneTurnsDebugOn) {
  constexpr uint64_t option = 0x80000, shift = 0x20000, control = 0x40000, command = 0x100000,
                     capsLock = 0x10000, function = 0x800000;
  // Device-dependent bits (which Option key, 0x20 or 0x40) and the
  // non-coalesced bit (0x100) live below the masked part.
  constexpr uint64_t leftOptionKey = 0x20, rightOptionKey = 0x40, nonCoalesced = 0x100;
  struct Case {
    uint64_t flags;
    bool debug;
  };
  // Bits below the mask must not change the answer, so 0x80020 still counts as Option alone, yet
  // 0x20 without 0x80000 does not. Caps Lock and Function spoil the match just as Shift does.
  for (const Case& c : std::vector<Case>{{option, true},
                                         {option | leftOptionKey, true},
                                         {option | rightOptionKey | nonCoalesced, true},
                                         {0, false},
                                         {leftOptionKey, false},
                                         {option | shift, false},
                                         {option | control, false},
                                         {option | command, false},
                                         {option | capsLock, false},
                                         {option | function, false},
                                         {shift, false}}) {
    EXPECT_EQ(optionKeyAlone(c.flags), c.debug) << std::hex << c.flags;
  }
}

class BundleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps tests of this fixture from sharing a file when they run in parallel.
    path_ = ::testing::TempDir() + "bundle-file-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // The result is ignored because a test may never have created the file.
  void TearDown() override { std::remove(path_.c_str()); }
  void write(const std::string& bytes) {
    FILE* file = std::fopen(path_.c_str(), "wb");
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  std::string path_;
};

TEST_F(BundleFileTest, ReadsEveryByte) {
  // The explicit length of 18 keeps the bytes after the embedded NUL; without it the string would
  // end after 7.
  const std::string content("<?xml?>\0\r\n\xEF\xBB\xBF tail", 18);
  write(content);
  // Old content shows that reading replaces the string rather than appending to it.
  std::string bytes = "old";
  ASSERT_TRUE(readWholeFile(path_, bytes));
  EXPECT_EQ(bytes, content);
}

TEST_F(BundleFileTest, EmptyFileReadsAsNothing) {
  write("");
  std::string bytes = "old";
  // An empty file counts as success and must still clear the old content.
  ASSERT_TRUE(readWholeFile(path_, bytes));
  EXPECT_EQ(bytes, "");
}

TEST_F(BundleFileTest, MissingFileLeavesTheBytesAlone) {
  std::string bytes = "old";
  // The fixture never writes to the suffixed path, so the open has nothing to find.
  EXPECT_FALSE(readWholeFile(path_ + "-missing", bytes));
  EXPECT_EQ(bytes, "old");
}
