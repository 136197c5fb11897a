#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "LoopbackSocket.h"

namespace {

// Winsock must be started before the first socket call of the process; the
// session lasts until the process ends.
class CWinsockSession {
 public:
  CWinsockSession() { started_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  ~CWinsockSession() {
    if (started_) WSACleanup();
  }
  CWinsockSession(const CWinsockSession&) = delete;
  CWinsockSession& operator=(const CWinsockSession&) = delete;
  bool started() const { return started_; }

 private:
  WSADATA data_{};
  bool started_ = false;
};

bool winsockStarted() {
  static CWinsockSession session;
  return session.started();
}

SOCKET asSocket(intptr_t handle) { return static_cast<SOCKET>(handle); }

sockaddr_in localAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Not inherited by child processes, like FD_CLOEXEC on POSIX.
SOCKET newSocket() {
  if (!winsockStarted()) return INVALID_SOCKET;
  return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

// Each report is one small message that the other side waits for; and
// Windows has no per-call MSG_DONTWAIT, so the socket itself never blocks:
// every wait happens in WSAPoll, bounded.
void prepareConnection(SOCKET s) {
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
}

CLoopbackSocket::Io waitFor(SOCKET s, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    WSAPOLLFD entry{s, events, 0};
    const int ready = WSAPoll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return CLoopbackSocket::Io::Ok;  // errors and hang-ups show in the transfer
    if (ready == 0) return CLoopbackSocket::Io::TimedOut;
    if (WSAGetLastError() != WSAEINTR) return CLoopbackSocket::Io::Failed;
  }
}

CLoopbackSocket::Io transferError() {
  switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK:
    case WSAEINTR:
      return CLoopbackSocket::Io::TimedOut;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
      return CLoopbackSocket::Io::Closed;
    default:
      return CLoopbackSocket::Io::Failed;
  }
}

// One send or recv moves at most this much; Winsock counts in int.
int chunk(size_t len) { return len > 0x10000 ? 0x10000 : static_cast<int>(len); }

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
  if (handle_ != kNoHandle) closesocket(asSocket(handle_));
  handle_ = kNoHandle;
}

bool CLoopbackSocket::connectLocal(uint16_t port) {
  close();
  const SOCKET s = newSocket();
  if (s == INVALID_SOCKET) return false;
  handle_ = static_cast<Handle>(s);
  const sockaddr_in address = localAddress(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close();
    return false;
  }
  prepareConnection(s);
  return true;
}

bool CLoopbackSocket::listenLocal(uint16_t port) {
  close();
  const SOCKET s = newSocket();
  if (s == INVALID_SOCKET) return false;
  handle_ = static_cast<Handle>(s);
  // Windows' SO_REUSEADDR would let another program take the port over; the
  // exclusive form keeps it ours.
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  const sockaddr_in address = localAddress(port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 4) != 0) {
    close();
    return false;
  }
  return true;
}

uint16_t CLoopbackSocket::localPort() const {
  sockaddr_in address{};
  int size = sizeof address;
  if (handle_ == kNoHandle ||
      ::getsockname(asSocket(handle_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

CLoopbackSocket::Io CLoopbackSocket::accept(int timeoutMs, CLoopbackSocket& connection) {
  if (handle_ == kNoHandle) return Io::Failed;
  const Io ready = waitFor(asSocket(handle_), POLLRDNORM, timeoutMs);
  if (ready != Io::Ok) return ready;
  const SOCKET s = ::accept(asSocket(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return WSAGetLastError() == WSAECONNRESET ? Io::TimedOut : transferError();
  prepareConnection(s);
  connection.close();
  connection.handle_ = static_cast<Handle>(s);
  return Io::Ok;
}

CLoopbackSocket::Io CLoopbackSocket::recvSome(uint8_t* dst, size_t len, int timeoutMs,
                                              size_t& received) {
  received = 0;
  if (handle_ == kNoHandle) return Io::Failed;
  if (len == 0) return Io::Ok;
  const Io ready = waitFor(asSocket(handle_), POLLRDNORM, timeoutMs);
  if (ready != Io::Ok) return ready;
  const int got = ::recv(asSocket(handle_), reinterpret_cast<char*>(dst), chunk(len), 0);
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
  const Io ready = waitFor(asSocket(handle_), POLLWRNORM, timeoutMs);
  if (ready != Io::Ok) return ready;
  const int put = ::send(asSocket(handle_), reinterpret_cast<const char*>(src), chunk(len), 0);
  if (put < 0) return transferError();
  sent = static_cast<size_t>(put);
  return Io::Ok;
}
