#pragma once

#include <cstddef>
#include <cstdint>

// One TCP socket on 127.0.0.1, owned: closed on close(), on being moved over
// and on destruction. The platform's socket calls sit below it, one file per
// platform (LoopbackSocketPlatform.h). Every wait is bounded by the time-out
// given and blocks in the platform's poll, never spins; a negative time-out
// counts as 0.
class CLoopbackSocket {
 public:
  enum class Io { Ok, TimedOut, Closed, Failed };

  CLoopbackSocket() = default;
  ~CLoopbackSocket();
  CLoopbackSocket(CLoopbackSocket&& other) noexcept;
  CLoopbackSocket& operator=(CLoopbackSocket&& other) noexcept;
  CLoopbackSocket(const CLoopbackSocket&) = delete;
  CLoopbackSocket& operator=(const CLoopbackSocket&) = delete;

  bool isOpen() const { return handle_ != kNoHandle; }
  void close();

  // Connects to 127.0.0.1:port. False when nothing listens there.
  bool connectLocal(uint16_t port);
  // Listens on 127.0.0.1:port; port 0 takes a free one (see localPort).
  bool listenLocal(uint16_t port);
  uint16_t localPort() const;

  // Waits at most timeoutMs for a connection and hands it over.
  Io accept(int timeoutMs, CLoopbackSocket& connection);
  // Waits at most timeoutMs until data can move, then moves what it can, at
  // least 1 byte when the result is Ok. Closed: the peer closed or reset.
  Io recvSome(uint8_t* dst, size_t len, int timeoutMs, size_t& received);
  Io sendSome(const uint8_t* src, size_t len, int timeoutMs, size_t& sent);

 private:
  // Wide enough for a POSIX descriptor and for a Winsock SOCKET, whose
  // INVALID_SOCKET has the same bits as -1.
  using Handle = intptr_t;
  static constexpr Handle kNoHandle = -1;

  Handle handle_ = kNoHandle;
};
