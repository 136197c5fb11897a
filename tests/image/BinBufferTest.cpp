/*
 * Exercises CBinBuffer in memory: construction, copying, concatenation, comparison and access by
 * offset. Tables of cases feed shared loops, and byte vectors stand for buffer contents, with an
 * empty vector for an empty buffer. Throughout, a null pointer and a size of 0 go together. Where
 * a test breaks that rule or borrows storage, it restores the empty state before the buffer is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "core/image/BinBuffer.h"
#include "tests/image/ImageFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kThree[] = {0x01, 0x02, 0x03};

// The factory is called inside the loop, so each buffer is built under the trace that names its
// case.
struct ConstructionCase {
  const char* name;
  std::function<CBinBuffer()> make;
  Bytes expected;  // empty: the buffer must be empty in the invariant's sense
};

TEST(BinBufferTest, ConstructionGivesZeroesACopyOrAnEmptyBuffer) {
  const CBinBuffer three(kThree, 3);
  const CBinBuffer empty;
  const ConstructionCase cases[] = {
      {"default", [] { return CBinBuffer(); }, {}},
      {"sized 3", [] { return CBinBuffer(3); }, {0, 0, 0}},
      {"sized 0", [] { return CBinBuffer(0); }, {}},
      {"sized -1", [] { return CBinBuffer(-1); }, {}},
      {"copying 3", [] { return CBinBuffer(kThree, 3); }, {1, 2, 3}},
      {"copying null data", [] { return CBinBuffer(nullptr, 3); }, {}},
      {"copying size 0", [] { return CBinBuffer(kThree, 0); }, {}},
      {"copying size -2", [] { return CBinBuffer(kThree, -2); }, {}},
      {"copy of three", [&] { return CBinBuffer(three); }, {1, 2, 3}},
      {"copy of empty", [&] { return CBinBuffer(empty); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CBinBuffer buffer = c.make();
    EXPECT_EQ(bytesOf(buffer), c.expected);
    // Compares two truth values: the pointer is null exactly when the size is 0. Either one
    // without the other fails.
    EXPECT_EQ(buffer.m_pBuffer == nullptr, buffer.m_iBufferSize == 0);
  }
}

TEST(BinBufferTest, CopiesOwnTheirBytes) {
  CBinBuffer original(kThree, 3);
  CBinBuffer copied(original);
  CBinBuffer assigned(1);
  assigned = original;
  // Changing the source after both copies were made exposes shared storage, which would show 0xAA
  // in the first byte of a copy.
  original.SetByte(0, 0xAA);
  EXPECT_EQ(bytesOf(copied), (Bytes{1, 2, 3}));
  EXPECT_EQ(bytesOf(assigned), (Bytes{1, 2, 3}));
  EXPECT_NE(copied.m_pBuffer, original.m_pBuffer);
  EXPECT_NE(assigned.m_pBuffer, original.m_pBuffer);
}

TEST(BinBufferTest, AssignmentReplacesTheContentAndToleratesSelf) {
  CBinBuffer left(Bytes{9, 9, 9, 9, 9}.data(), 5);
  // The temporary dies at the end of this statement, so the target must not be left pointing at
  // bytes that go with it. The shorter content also shows that the old size of 5 is replaced.
  left = CBinBuffer(kThree, 2);
  EXPECT_EQ(bytesOf(left), (Bytes{1, 2}));

  CBinBuffer& alias = left;
  // An assignment that freed its own bytes before copying would lose them here, since both sides
  // are one object.
  left = alias;
  EXPECT_EQ(bytesOf(left), (Bytes{1, 2}));
}

TEST(BinBufferTest, FreeEmptiesTheBuffer) {
  CBinBuffer buffer(kThree, 3);
  buffer.Free();
  EXPECT_TRUE(isEmpty(buffer));
  // A second call finds nothing to release and must not free the old pointer again.
  buffer.Free();
  EXPECT_TRUE(isEmpty(buffer));
}

struct ConcatCase {
  const char* name;
  Bytes left;
  Bytes right;
  Bytes expected;
};

// The left operand may be empty, but the right one may not: an empty right operand stops the
// program, so no such case appears here.
TEST(BinBufferTest, ConcatenationAppendsTheRightBytesAndChangesNeitherOperand) {
  const ConcatCase cases[] = {
      {"empty + three", {}, {1, 2, 3}, {1, 2, 3}},
      {"two + one", {1, 2}, {3}, {1, 2, 3}},
      {"one + two", {7}, {8, 9}, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CBinBuffer left = bufferOf(c.left);
    const CBinBuffer right = bufferOf(c.right);
    const CBinBuffer sum = left + right;
    EXPECT_EQ(bytesOf(sum), c.expected);
    EXPECT_EQ(sum.m_iBufferSize, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(bytesOf(left), c.left);
    EXPECT_EQ(bytesOf(right), c.right);
  }
}

TEST(BinBufferTest, ConcatenationBeyondTheSignedSizeGivesAnEmptyBuffer) {
  // The sizes are faked on small arrays: the sum has to be refused before
  // anything is allocated or copied.
  uint8_t storage[1] = {0};
  CBinBuffer huge;
  huge.m_pBuffer = storage;
  huge.m_iBufferSize = std::numeric_limits<int32_t>::max();
  const CBinBuffer one(kThree, 1);
  // The sum 2147483647 + 1 does not fit in int32_t. If it were not refused, copying the claimed
  // size would read far past the one-byte array.
  const CBinBuffer sum = huge + one;
  EXPECT_TRUE(isEmpty(sum));
  // Detaches the stack array so that the destructor has nothing to free.
  huge.m_pBuffer = nullptr;
  huge.m_iBufferSize = 0;
}

struct EqualityCase {
  const char* name;
  Bytes left;
  Bytes right;
  bool equal;
};

// Two separate empty buffers are unequal, because equality needs data on both sides. The differing
// byte is tried in either order, and a common prefix is not enough when the sizes differ.
TEST(BinBufferTest, EqualityNeedsDataOfTheSameSizeAndBytes) {
  const EqualityCase cases[] = {
      {"two empty buffers", {}, {}, false},
      {"01 02 and 01 02", {1, 2}, {1, 2}, true},
      {"01 02 and 01 03", {1, 2}, {1, 3}, false},
      {"01 03 and 01 02", {1, 3}, {1, 2}, false},
      {"01 02 and 01 02 03", {1, 2}, {1, 2, 3}, false},
      {"01 and empty", {1}, {}, false},
      {"empty and 01", {}, {1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CBinBuffer left = bufferOf(c.left);
    const CBinBuffer right = bufferOf(c.right);
    EXPECT_EQ(left == right, c.equal);
    EXPECT_EQ(left != right, !c.equal);
  }
}

// Identity decides before content does: an empty buffer equals itself although it differs from
// another empty one.
TEST(BinBufferTest, ABufferEqualsItselfEvenWhenEmpty) {
  const CBinBuffer empty;
  const CBinBuffer three(kThree, 3);
  EXPECT_TRUE(empty == empty);
  EXPECT_FALSE(empty != empty);
  EXPECT_TRUE(three == three);
}

TEST(BinBufferTest, GetByteOutsideTheBufferGivesZero) {
  const CBinBuffer three(kThree, 3);
  const CBinBuffer empty;
  EXPECT_EQ(three.GetByte(0), 1);
  EXPECT_EQ(three.GetByte(2), 3);
  EXPECT_EQ(three.GetByte(3), 0);
  EXPECT_EQ(three.GetByte(-1), 0);
  // The lowest offset has to be rejected by its sign; the result 0 alone cannot be told from a
  // stored zero byte.
  EXPECT_EQ(three.GetByte(std::numeric_limits<int32_t>::min()), 0);
  EXPECT_EQ(empty.GetByte(0), 0);
}

enum class Access { SetByte, GetData, SetData };

struct AccessCase {
  const char* name;
  Access access;
  int32_t offset;
  int32_t length;  // SetByte: unused
  bool ok;
  Bytes after;     // the buffer afterwards; GetData: also what was copied out
};

// A range is valid when offset and length are not negative and their sum is at most 3. Length 0 at
// offset 3 therefore succeeds, while 2 bytes at offset 2 would end at 4. In the wrapping cases the
// sum overflows int32_t, and a check on the wrapped negative value would let them through.
TEST(BinBufferTest, ElementAccessHonoursTheRangeAndChangesNothingOnFailure) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const AccessCase cases[] = {
      {"SetByte first", Access::SetByte, 0, 0, true, {0xEE, 2, 3}},
      {"SetByte last", Access::SetByte, 2, 0, true, {1, 2, 0xEE}},
      {"SetByte at size", Access::SetByte, 3, 0, false, {1, 2, 3}},
      {"SetByte at -1", Access::SetByte, -1, 0, false, {1, 2, 3}},
      {"SetData 2 at size-1", Access::SetData, 2, 2, false, {1, 2, 3}},
      {"SetData 2 at 1", Access::SetData, 1, 2, true, {1, 0xE0, 0xE1}},
      {"SetData whole", Access::SetData, 0, 3, true, {0xE0, 0xE1, 0xE2}},
      {"SetData 0 at size", Access::SetData, 3, 0, true, {1, 2, 3}},
      {"SetData negative length", Access::SetData, 0, -1, false, {1, 2, 3}},
      {"SetData negative offset", Access::SetData, -1, 2, false, {1, 2, 3}},
      {"SetData wrapping end", Access::SetData, kMax, 2, false, {1, 2, 3}},
      {"GetData whole", Access::GetData, 0, 3, true, {1, 2, 3}},
      {"GetData tail", Access::GetData, 1, 2, true, {2, 3}},
      {"GetData past end", Access::GetData, 1, 3, false, {}},
      {"GetData wrapping end", Access::GetData, 2, kMax, false, {}},
      {"GetData negative offset", Access::GetData, -1, 1, false, {}},
  };
  const uint8_t source[] = {0xE0, 0xE1, 0xE2, 0xE3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBinBuffer buffer(kThree, 3);
    // The filler 0x55 occurs in no source data, so any byte written by a refused GetData is
    // visible.
    Bytes copied(4, 0x55);
    bool ok = false;
    switch (c.access) {
      case Access::SetByte: ok = buffer.SetByte(c.offset, 0xEE); break;
      case Access::SetData: ok = buffer.SetData(c.offset, source, c.length); break;
      case Access::GetData: ok = buffer.GetData(c.offset, copied.data(), c.length); break;
    }
    EXPECT_EQ(ok, c.ok);
    if (c.access == Access::GetData) {
      // For a refused read the expected output is empty, and the whole filler is then compared
      // instead.
      const Bytes expectedOut = c.ok ? c.after : Bytes{};
      EXPECT_EQ(Bytes(copied.begin(), copied.begin() + static_cast<long>(expectedOut.size())), expectedOut);
      if (!c.ok) {
        EXPECT_EQ(copied, Bytes(4, 0x55)) << "nothing may be copied";
      }
      EXPECT_EQ(bytesOf(buffer), (Bytes{1, 2, 3}));
    } else {
      EXPECT_EQ(bytesOf(buffer), c.after);
    }
  }
}

// Even a length of 0 at offset 0 is refused here, although a filled buffer accepts a zero length
// at its end.
TEST(BinBufferTest, AnEmptyBufferRefusesEveryAccess) {
  CBinBuffer empty;
  uint8_t byte = 0x55;
  EXPECT_FALSE(empty.SetByte(0, 1));
  EXPECT_FALSE(empty.GetData(0, &byte, 0));
  EXPECT_FALSE(empty.SetData(0, &byte, 0));
  EXPECT_EQ(byte, 0x55);
  EXPECT_TRUE(isEmpty(empty));
}

}  // namespace
