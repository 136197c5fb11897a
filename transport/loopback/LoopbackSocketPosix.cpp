// The loopback socket's calls over POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "transport/loopback/LoopbackSocketPlatform.h"

namespace loopback_platform {

namespace {

// Narrowing back loses nothing, since handles here start as the int that socket or accept
// returned.
int fdOf(Handle socket) { return static_cast<int>(socket); }

// Port and address go in network byte order: port 47811 is 0xBAC3 and is stored as the bytes BA C3
// on every host.
sockaddr_in localAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Reads errno, so it has to run straight after the failed call, before another call can overwrite
// it. An interrupted transfer moved nothing and counts as TimedOut, which leaves the caller free
// to wait again.
CLoopbackSocket::Io transferError() {
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return CLoopbackSocket::Io::TimedOut;
  if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return CLoopbackSocket::Io::Closed;
  return CLoopbackSocket::Io::Failed;
}

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is a result, not a signal
#else
// Without the per-call flag, prepareConnection sets SO_NOSIGPIPE on the socket where the platform
// has that option.
constexpr int kSendFlags = 0;
#endif

}  // namespace

Handle openSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd >= 0 ? fd : kNoHandle;
}

void closeSocket(Handle socket) { ::close(fdOf(socket)); }

bool connectLocal(Handle socket, uint16_t port) {
  const sockaddr_in address = localAddress(port);
  int result;
  do {
    result = ::connect(fdOf(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool listenLocal(Handle socket, uint16_t port) {
  int on = 1;
  // Takes effect only when set before bind. It lets a restarted listener have its port back while
  // old connections on it are still in TIME_WAIT.
  setsockopt(fdOf(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = localAddress(port);
  return ::bind(fdOf(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(fdOf(socket), 4) == 0;
}

uint16_t localPort(Handle socket) {
  // After a bind to port 0 this is where the port the kernel picked can be read.
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fdOf(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

// The calls say per call that they do not block (MSG_DONTWAIT), so the
// socket itself stays blocking.
void prepareConnection(Handle socket) {
  // Turns off Nagle's algorithm, which could hold a small report back until earlier data is
  // acknowledged.
  int on = 1;
  setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
  setsockopt(fdOf(socket), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

Poll pollOnce(Handle socket, bool forWrite, int timeoutMs) {
  // For a listener, POLLIN means that a connection is pending. An error or hang-up also makes poll
  // return 1, so Ready promises only that the next call has an answer, which may be Closed or
  // Failed.
  pollfd entry{fdOf(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&entry, 1, timeoutMs);
  if (ready > 0) return Poll::Ready;
  if (ready == 0) return Poll::TimedOut;
  return errno == EINTR ? Poll::Interrupted : Poll::Failed;
}

Handle acceptOne(Handle listener, CLoopbackSocket::Io& failure) {
  const int fd = ::accept(fdOf(listener), nullptr, nullptr);
  if (fd < 0) {
    // Tested first because transferError would turn ECONNABORTED into Failed, though the listener
    // itself still works.
    failure = errno == ECONNABORTED ? CLoopbackSocket::Io::TimedOut : transferError();
    return kNoHandle;
  }
  // The close-on-exec flag belongs to each descriptor and is not taken over from the listener.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

CLoopbackSocket::Io receiveOnce(Handle socket, uint8_t* dst, size_t len, size_t& received) {
  const ssize_t got = ::recv(fdOf(socket), dst, len, MSG_DONTWAIT);
  // Zero bytes mean that the peer ended its side, but a recv with len 0 also returns 0, so callers
  // must ask for at least 1 byte.
  if (got == 0) return CLoopbackSocket::Io::Closed;
  if (got < 0) return transferError();
  received = static_cast<size_t>(got);
  return CLoopbackSocket::Io::Ok;
}

CLoopbackSocket::Io sendOnce(Handle socket, const uint8_t* src, size_t len, size_t& sent) {
  // May take only part of the data: `sent` can be less than len, and the rest is left to the
  // caller.
  const ssize_t put = ::send(fdOf(socket), src, len, MSG_DONTWAIT | kSendFlags);
  if (put < 0) return transferError();
  sent = static_cast<size_t>(put);
  return CLoopbackSocket::Io::Ok;
}

}  // namespace loopback_platform
