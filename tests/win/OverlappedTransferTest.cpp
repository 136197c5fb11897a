#include "transport/win/OverlappedTransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "tests/win/PipePair.h"

namespace {

using Direction = COverlappedTransfer::Direction;
constexpr DWORD kSize = COverlappedTransfer::kSize;
constexpr DWORD kShortWaitMs = 50;
// Wait bound for transfers that are expected to complete.
constexpr DWORD kLongWaitMs = 10000;
// Windows' wait may end up to a timer tick before the requested time.
constexpr long long kEarliestTimeoutMs = kShortWaitMs - 16;

struct TimedRun {
  bool completed;
  long long elapsedMs;
};

TimedRun timedRun(COverlappedTransfer& transfer, HANDLE handle, DWORD timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const bool completed = transfer.run(handle, timeoutMs);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return {completed, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()};
}

std::vector<unsigned char> contents(const COverlappedTransfer& transfer) {
  return {transfer.buffer(), transfer.buffer() + kSize};
}

class OverlappedTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pipe.ready()); }

  // After run() has returned no read may be left in flight: bytes the peer
  // writes now must stay in the pipe, away from the transfer buffer, until
  // the next read of their own takes them.
  void expectNoReadInFlight() {
    std::memset(read.buffer(), 0xCC, kSize);
    const std::vector<unsigned char> late = byteRun(kSize, 0x80);
    ASSERT_TRUE(pipe.peerWrite(late));
    EXPECT_EQ(pipe.unread(), kSize);
    EXPECT_EQ(contents(read), std::vector<unsigned char>(kSize, 0xCC));
    EXPECT_TRUE(read.run(pipe.overlappedEnd.get(), kLongWaitMs));
    EXPECT_EQ(contents(read), late);
    EXPECT_EQ(pipe.unread(), 0u);
  }

  PipePair pipe;
  COverlappedTransfer read{Direction::Read};
  COverlappedTransfer write{Direction::Write};
};

TEST_F(OverlappedTransferTest, WriteDeliversTheWholeBuffer) {
  const std::vector<unsigned char> report = byteRun(kSize, 1);
  std::memcpy(write.buffer(), report.data(), kSize);
  EXPECT_TRUE(write.run(pipe.overlappedEnd.get(), kLongWaitMs));
  EXPECT_EQ(pipe.peerRead(kSize), report);
}

TEST_F(OverlappedTransferTest, ReadFillsTheBufferWithWhatArrived) {
  const std::vector<unsigned char> report = byteRun(kSize, 0x40);
  ASSERT_TRUE(pipe.peerWrite(report));
  EXPECT_TRUE(read.run(pipe.overlappedEnd.get(), kLongWaitMs));
  EXPECT_EQ(contents(read), report);
}

TEST_F(OverlappedTransferTest, ReadThatTimesOutIsRetiredBeforeRunReturns) {
  std::memset(read.buffer(), 0xEE, kSize);
  const TimedRun first = timedRun(read, pipe.overlappedEnd.get(), kShortWaitMs);
  EXPECT_FALSE(first.completed);
  EXPECT_GE(first.elapsedMs, kEarliestTimeoutMs);
  EXPECT_EQ(contents(read), std::vector<unsigned char>(kSize, 0xEE));
  // The late answer to the read that gave up.
  expectNoReadInFlight();
}

// The event tells only that the transfer is over, not that it succeeded. A
// message longer than the buffer makes a read complete with an error.
TEST(OverlappedTransferErrorTest, ReadThatCompletesWithAnErrorFails) {
  PipePair pipe(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
  ASSERT_TRUE(pipe.ready());
  ASSERT_TRUE(pipe.peerWrite(byteRun(kSize + 7, 1)));
  COverlappedTransfer read(Direction::Read);
  EXPECT_FALSE(read.run(pipe.overlappedEnd.get(), kLongWaitMs));
}

// A transfer the system refuses at once fails only when the wait is over.
struct RefusedCase {
  const char* name;
  Direction direction;
  bool closePeer;  // false: the handle is INVALID_HANDLE_VALUE
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedTransferTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTransferTest, FailsAfterTheTimeoutWithoutTouchingTheBuffer) {
  const RefusedCase& c = GetParam();
  PipePair pipe;
  ASSERT_TRUE(pipe.ready());
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (c.closePeer) {
    pipe.peer.reset();
    handle = pipe.overlappedEnd.get();
  }
  COverlappedTransfer transfer(c.direction);
  std::memset(transfer.buffer(), 0xA5, kSize);
  const TimedRun run = timedRun(transfer, handle, kShortWaitMs);
  EXPECT_FALSE(run.completed);
  EXPECT_GE(run.elapsedMs, kEarliestTimeoutMs);
  EXPECT_EQ(contents(transfer), std::vector<unsigned char>(kSize, 0xA5));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedTransferTest,
                         ::testing::Values(RefusedCase{"ReadOnInvalidHandle", Direction::Read, false},
                                           RefusedCase{"WriteOnInvalidHandle", Direction::Write, false},
                                           RefusedCase{"ReadOnBrokenPipe", Direction::Read, true},
                                           RefusedCase{"WriteOnBrokenPipe", Direction::Write, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
