/*
 * Gives one socket handle a single owner and puts a time limit on accepting, receiving and
 * sending. Each of these waits in waitFor first and then makes one platform call, so a transfer
 * may move fewer bytes than asked and the caller has to loop. Without a handle from connectLocal,
 * listenLocal, accept or a move, they give Failed at once.
 */
#include "transport/loopback/LoopbackSocket.h"

#include <chrono>

#include "transport/loopback/LoopbackSocketPlatform.h"

namespace platform = loopback_platform;

namespace {

// Waits up to timeoutMs until the socket can move data, across interrupted
// polls: the deadline, not each poll, bounds the wait.
CLoopbackSocket::Io waitFor(intptr_t socket, bool forWrite, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Worked out again on each pass: an interruption 30 ms into a 100 ms wait leaves the next poll
    // at most 70.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    switch (platform::pollOnce(socket, forWrite, left.count() > 0 ? static_cast<int>(left.count()) : 0)) {
      case platform::Poll::Ready: return CLoopbackSocket::Io::Ok;  // errors and hang-ups show in the transfer
      case platform::Poll::TimedOut: return CLoopbackSocket::Io::TimedOut;
      case platform::Poll::Failed: return CLoopbackSocket::Io::Failed;
      // Leaves only the switch; the loop then polls again with the time left.
      case platform::Poll::Interrupted: break;
    }
  }
}

}  // namespace

CLoopbackSocket::~CLoopbackSocket() { close(); }

CLoopbackSocket::CLoopbackSocket(CLoopbackSocket&& other) noexcept : handle_(other.handle_) {
  // The source gives up the handle, or both destructors would close it.
  other.handle_ = kNoHandle;
}

CLoopbackSocket& CLoopbackSocket::operator=(CLoopbackSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

void CLoopbackSocket::close() {
  if (handle_ != kNoHandle) platform::closeSocket(handle_);
  handle_ = kNoHandle;
}

bool CLoopbackSocket::connectLocal(uint16_t port) {
  close();
  handle_ = platform::openSocket();
  if (handle_ == kNoHandle) return false;
  if (!platform::connectLocal(handle_, port)) {
    // On failure the new handle is released too, so false leaves the object closed, whatever it
    // held before.
    close();
    return false;
  }
  platform::prepareConnection(handle_);
  return true;
}

bool CLoopbackSocket::listenLocal(uint16_t port) {
  close();
  handle_ = platform::openSocket();
  if (handle_ == kNoHandle) return false;
  if (!platform::listenLocal(handle_, port)) {
    close();
    return false;
  }
  return true;
}

uint16_t CLoopbackSocket::localPort() const {
  return handle_ == kNoHandle ? 0 : platform::localPort(handle_);
}

CLoopbackSocket::Io CLoopbackSocket::accept(int timeoutMs, CLoopbackSocket& connection) {
  if (handle_ == kNoHandle) return Io::Failed;
  const Io ready = waitFor(handle_, false, timeoutMs);
  if (ready != Io::Ok) return ready;
  // Stands unless acceptOne puts a more exact reason in its place.
  Io failure = Io::Failed;
  const Handle accepted = platform::acceptOne(handle_, failure);
  if (accepted == kNoHandle) return failure;
  platform::prepareConnection(accepted);
  // Released only once a new connection exists, so a time-out or failure leaves the caller's
  // earlier connection untouched.
  connection.close();
  connection.handle_ = accepted;
  return Io::Ok;
}

CLoopbackSocket::Io CLoopbackSocket::recvSome(uint8_t* dst, size_t len, int timeoutMs, size_t& received) {
  received = 0;
  if (handle_ == kNoHandle) return Io::Failed;
  // Answered before the wait, which could otherwise time out although nothing was asked for.
  if (len == 0) return Io::Ok;
  const Io ready = waitFor(handle_, false, timeoutMs);
  if (ready != Io::Ok) return ready;
  return platform::receiveOnce(handle_, dst, len, received);
}

CLoopbackSocket::Io CLoopbackSocket::sendSome(const uint8_t* src, size_t len, int timeoutMs, size_t& sent) {
  sent = 0;
  if (handle_ == kNoHandle) return Io::Failed;
  if (len == 0) return Io::Ok;
  const Io ready = waitFor(handle_, true, timeoutMs);
  if (ready != Io::Ok) return ready;
  return platform::sendOnce(handle_, src, len, sent);
}
