#include "transport/sim/LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "transport/loopback/LoopbackIo.h"

namespace {
// Bounds a reply's write: a host that stopped reading has let go.
constexpr int kReplyWriteMs = 1000;
}  // namespace

CLoopbackServer::CLoopbackServer(CSimDevice& device, SimWaitFn wait)
    : device_(device), wait_(std::move(wait)) {
  if (!wait_) wait_ = noWait();
}

bool CLoopbackServer::listen(uint16_t port) {
  if (!listener_.listenLocal(port)) return false;
  port_ = listener_.localPort();
  return port_ != 0;
}

void CLoopbackServer::serve() {
  while (!stopping_.load()) {
    CLoopbackSocket connection;
    const CLoopbackSocket::Io io = listener_.accept(kStopCheckMs, connection);
    if (io == CLoopbackSocket::Io::Failed) return;
    if (io != CLoopbackSocket::Io::Ok) continue;
    if (device_.isPresent()) serveConnection(connection);
  }
}

void CLoopbackServer::serveConnection(CLoopbackSocket& connection) {
  const uint8_t ids[loopback::kIdSize] = {
      static_cast<uint8_t>(device_.vid() >> 8), static_cast<uint8_t>(device_.vid()),
      static_cast<uint8_t>(device_.pid() >> 8), static_cast<uint8_t>(device_.pid())};
  if (loopback::sendAll(connection, ids, sizeof ids, kReplyWriteMs) != CLoopbackSocket::Io::Ok) return;

  using Clock = std::chrono::steady_clock;
  Clock::time_point lastReport = Clock::now();
  uint8_t report[loopback::kReportSize];
  size_t filled = 0;
  while (!stopping_.load()) {
    const CLoopbackSocket::Io io =
        loopback::recvAll(connection, report, sizeof report, filled, kStopCheckMs);
    if (io == CLoopbackSocket::Io::TimedOut) {
      if (idleLimitMs_ > 0 && Clock::now() - lastReport >= std::chrono::milliseconds(idleLimitMs_)) {
        return;  // an idle host is let go
      }
      continue;
    }
    if (io != CLoopbackSocket::Io::Ok) return;  // the host let go
    filled = 0;

    const SimAnswer answer = device_.handleReport(report, sizeof report);
    if (answer.kind == SimAnswer::Kind::Gone) return;
    if (answer.kind == SimAnswer::Kind::Reply) {
      if (!spend(answer.delayMs)) return;
      if (loopback::sendAll(connection, answer.reply.data(), answer.reply.size(), kReplyWriteMs) !=
          CLoopbackSocket::Io::Ok) {
        return;
      }
    }
    if (!device_.isPresent()) return;  // it answered its last report and went
    lastReport = Clock::now();
  }
}

bool CLoopbackServer::spend(int ms) {
  // In pieces of a stop check: a report time may be an hour, and a signal
  // does not cut a sleep short. Every reply passes through the wait, also
  // one that takes no time: it is where a test holds a reply.
  int left = std::max(ms, 0);
  do {
    wait_(std::min(left, kStopCheckMs));
    left -= kStopCheckMs;
  } while (left > 0 && !stopping_.load());
  return !stopping_.load();
}
