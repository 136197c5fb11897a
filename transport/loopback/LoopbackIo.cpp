/*
 * Turns the socket's partial transfers into whole messages: each loop repeats sendSome or recvSome
 * until len bytes have moved or a result other than Ok ends it. One deadline, taken on entry,
 * covers all passes, so a peer that trickles bytes cannot stretch the wait.
 */
#include "transport/loopback/LoopbackIo.h"

#include <chrono>

namespace loopback {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(int timeoutMs) {
  return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

CLoopbackSocket::Io sendAll(CLoopbackSocket& socket, const uint8_t* src, size_t len, int timeoutMs) {
  const auto deadline = deadlineAfter(timeoutMs);
  size_t done = 0;
  while (done < len) {
    size_t sent = 0;
    const CLoopbackSocket::Io io = socket.sendSome(src + done, len - done, msLeft(deadline), sent);
    if (io != CLoopbackSocket::Io::Ok) return io;
    done += sent;
  }
  return CLoopbackSocket::Io::Ok;
}

CLoopbackSocket::Io recvAll(CLoopbackSocket& socket, uint8_t* dst, size_t len, size_t& filled,
                            int timeoutMs) {
  const auto deadline = deadlineAfter(timeoutMs);
  while (filled < len) {
    size_t received = 0;
    const CLoopbackSocket::Io io =
        socket.recvSome(dst + filled, len - filled, msLeft(deadline), received);
    if (io != CLoopbackSocket::Io::Ok) return io;
    // Counted piece by piece in the caller's variable: if 20 of 32 bytes came before a time-out,
    // the next call asks for the other 12.
    filled += received;
  }
  return CLoopbackSocket::Io::Ok;
}

}  // namespace loopback
