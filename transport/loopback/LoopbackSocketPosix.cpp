#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "LoopbackSocket.h"

namespace {

sockaddr_in localAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int newSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// Each report is one small message that the other side waits for.
void sendAtOnce(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
  setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

// Waits for `events` up to timeoutMs, across interrupted polls.
CLoopbackSocket::Io waitFor(int fd, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return CLoopbackSocket::Io::Ok;  // errors and hang-ups show in the transfer
    if (ready == 0) return CLoopbackSocket::Io::TimedOut;
    if (errno != EINTR) return CLoopbackSocket::Io::Failed;
  }
}

CLoopbackSocket::Io transferError() {
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return CLoopbackSocket::Io::TimedOut;
  if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return CLoopbackSocket::Io::Closed;
  return CLoopbackSocket::Io::Failed;
}

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is a result, not a signal
#else
constexpr int kSendFlags = 0;
#endif

}  // namespace

CLoopbackSocket::~CLoopbackSocket() { close(); }

CLoopbackSocket::CLoopbackSocket(CLoopbackSocket&& other) noexcept : handle_(other.handle_) {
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
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

bool CLoopbackSocket::connectLocal(uint16_t port) {
  close();
  const int fd = newSocket();
  if (fd < 0) return false;
  handle_ = fd;
  const sockaddr_in address = localAddress(port);
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close();
    return false;
  }
  sendAtOnce(fd);
  return true;
}

bool CLoopbackSocket::listenLocal(uint16_t port) {
  close();
  const int fd = newSocket();
  if (fd < 0) return false;
  handle_ = fd;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = localAddress(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    close();
    return false;
  }
  return true;
}

uint16_t CLoopbackSocket::localPort() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (handle_ == kNoHandle ||
      ::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

CLoopbackSocket::Io CLoopbackSocket::accept(int timeoutMs, CLoopbackSocket& connection) {
  if (handle_ == kNoHandle) return Io::Failed;
  const Io ready = waitFor(static_cast<int>(handle_), POLLIN, timeoutMs);
  if (ready != Io::Ok) return ready;
  const int fd = ::accept(static_cast<int>(handle_), nullptr, nullptr);
  if (fd < 0) return errno == ECONNABORTED ? Io::TimedOut : transferError();
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  sendAtOnce(fd);
  connection.close();
  connection.handle_ = fd;
  return Io::Ok;
}

CLoopbackSocket::Io CLoopbackSocket::recvSome(uint8_t* dst, size_t len, int timeoutMs,
                                              size_t& received) {
  received = 0;
  if (handle_ == kNoHandle) return Io::Failed;
  if (len == 0) return Io::Ok;
  const Io ready = waitFor(static_cast<int>(handle_), POLLIN, timeoutMs);
  if (ready != Io::Ok) return ready;
  const ssize_t got = ::recv(static_cast<int>(handle_), dst, len, MSG_DONTWAIT);
  if (got == 0) return Io::Closed;
  if (got < 0) return transferError();
  received = static_cast<size_t>(got);
  return Io::Ok;
}

CLoopbackSocket::Io CLoopbackSocket::sendSome(const uint8_t* src, size_t len, int timeoutMs,
                                              size_t& sent) {
  sent = 0;
  if (handle_ == kNoHandle) return Io::Failed;
  if (len == 0) return Io::Ok;
  const Io ready = waitFor(static_cast<int>(handle_), POLLOUT, timeoutMs);
  if (ready != Io::Ok) return ready;
  const ssize_t put = ::send(static_cast<int>(handle_), src, len, MSG_DONTWAIT | kSendFlags);
  if (put < 0) return transferError();
  sent = static_cast<size_t>(put);
  return Io::Ok;
}
