/*
 * Checks that assigning or appending a buffer with a null pointer or a size below 1 ends the
 * process. Each EXPECT_DEATH runs its statement in a child process and matches the error output,
 * so the parent's buffers stay unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/image/BinBuffer.h"

namespace {

const uint8_t kThree[] = {0x01, 0x02, 0x03};

// A violated precondition must stop the program in every build type, naming
// the failed expression.
class BinBufferDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BinBufferDeathTest, AssigningOrAppendingAnEmptyBufferStopsTheProgram) {
  CBinBuffer left(kThree, 3);
  const CBinBuffer empty;
  EXPECT_DEATH(left = empty, "BinBuffer\\.m_pBuffer != NULL");
  EXPECT_DEATH(left + empty, "BinBuffer\\.m_pBuffer != NULL");
  EXPECT_DEATH(CBinBuffer() = empty, "BinBuffer\\.m_pBuffer != NULL");
}

TEST_F(BinBufferDeathTest, ARightOperandWithoutPositiveSizeStopsTheProgram) {
  uint8_t storage[1] = {0};
  CBinBuffer left(kThree, 3);
  for (const int32_t size : {0, -1}) {
    SCOPED_TRACE(size);
    CBinBuffer broken;
    broken.m_pBuffer = storage;
    broken.m_iBufferSize = size;
    EXPECT_DEATH(left = broken, "BinBuffer\\.m_iBufferSize > 0");
    EXPECT_DEATH(left + broken, "BinBuffer\\.m_iBufferSize > 0");
    // The pointer refers to a stack array, so it is detached before the destructor could free it.
    broken.m_pBuffer = nullptr;
    broken.m_iBufferSize = 0;
  }
}

}  // namespace
