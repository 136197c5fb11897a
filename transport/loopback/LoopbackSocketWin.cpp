// The loopback socket's calls over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "transport/loopback/LoopbackSocketPlatform.h"

namespace loopback_platform {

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

SOCKET asSocket(Handle handle) { return static_cast<SOCKET>(handle); }

sockaddr_in localAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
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

// Not inherited by child processes, like FD_CLOEXEC on POSIX.
Handle openSocket() {
  if (!winsockStarted()) return kNoHandle;
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kNoHandle : static_cast<Handle>(s);
}

void closeSocket(Handle socket) { closesocket(asSocket(socket)); }

bool connectLocal(Handle socket, uint16_t port) {
  const sockaddr_in address = localAddress(port);
  return ::connect(asSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool listenLocal(Handle socket, uint16_t port) {
  // Windows' SO_REUSEADDR would let another program take the port over; the
  // exclusive form keeps it ours.
  BOOL on = TRUE;
  setsockopt(asSocket(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  const sockaddr_in address = localAddress(port);
  return ::bind(asSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(asSocket(socket), 4) == 0;
}

uint16_t localPort(Handle socket) {
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(asSocket(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

// Each report is one small message that the other side waits for; and
// Windows has no per-call MSG_DONTWAIT, so the socket itself never blocks:
// every wait happens in WSAPoll, bounded.
void prepareConnection(Handle socket) {
  BOOL on = TRUE;
  setsockopt(asSocket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  u_long nonBlocking = 1;
  ioctlsocket(asSocket(socket), FIONBIO, &nonBlocking);
}

Poll pollOnce(Handle socket, bool forWrite, int timeoutMs) {
  WSAPOLLFD entry{asSocket(socket), static_cast<SHORT>(forWrite ? POLLWRNORM : POLLRDNORM), 0};
  const int ready = WSAPoll(&entry, 1, timeoutMs);
  if (ready > 0) return Poll::Ready;
  if (ready == 0) return Poll::TimedOut;
  return WSAGetLastError() == WSAEINTR ? Poll::Interrupted : Poll::Failed;
}

Handle acceptOne(Handle listener, CLoopbackSocket::Io& failure) {
  const SOCKET s = ::accept(asSocket(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    failure = WSAGetLastError() == WSAECONNRESET ? CLoopbackSocket::Io::TimedOut : transferError();
    return kNoHandle;
  }
  return static_cast<Handle>(s);
}

CLoopbackSocket::Io receiveOnce(Handle socket, uint8_t* dst, size_t len, size_t& received) {
  const int got = ::recv(asSocket(socket), reinterpret_cast<char*>(dst), chunk(len), 0);
  if (got == 0) return CLoopbackSocket::Io::Closed;
  if (got < 0) return transferError();
  received = static_cast<size_t>(got);
  return CLoopbackSocket::Io::Ok;
}

CLoopbackSocket::Io sendOnce(Handle socket, const uint8_t* src, size_t len, size_t& sent) {
  const int put = ::send(asSocket(socket), reinterpret_cast<const char*>(src), chunk(len), 0);
  if (put < 0) return transferError();
  sent = static_cast<size_t>(put);
  return CLoopbackSocket::Io::Ok;
}

}  // namespace loopback_platform
