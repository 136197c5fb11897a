#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/loopback/LoopbackSocket.h"

// What CLoopbackSocket needs from the platform's socket API, one call each;
// LoopbackSocket.cpp owns the lifetime, the moves and the bounded waits on
// top. One file per platform defines these: LoopbackSocketPosix.cpp and
// LoopbackSocketWin.cpp. A handle is a POSIX descriptor or a Winsock SOCKET,
// whose INVALID_SOCKET has the same bits as -1.
namespace loopback_platform {

using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

// A new TCP socket that child processes do not inherit; kNoHandle on failure.
Handle openSocket();
void closeSocket(Handle socket);

// Connects to 127.0.0.1:port, waiting as the platform does; false when
// nothing listens there.
bool connectLocal(Handle socket, uint16_t port);
// Binds to 127.0.0.1:port (0: a free one) and listens, the port kept ours.
bool listenLocal(Handle socket, uint16_t port);
// The port the socket is bound to; 0 when it cannot tell.
uint16_t localPort(Handle socket);

// Readies a connected socket (made or accepted) for one small report at a
// time and for calls that never block.
void prepareConnection(Handle socket);

enum class Poll { Ready, TimedOut, Interrupted, Failed };
// One wait of at most timeoutMs (0 or more) until the socket can be read
// (or accept) or written.
Poll pollOnce(Handle socket, bool forWrite, int timeoutMs);

// Takes a pending connection: the new handle, or kNoHandle with `failure`
// saying what it means (a connection given up before it was taken counts as
// TimedOut).
Handle acceptOne(Handle listener, CLoopbackSocket::Io& failure);

// One recv or send that does not block, at least 1 byte moved when Ok.
// Closed: the peer closed or reset; TimedOut: nothing could move yet.
CLoopbackSocket::Io receiveOnce(Handle socket, uint8_t* dst, size_t len, size_t& received);
CLoopbackSocket::Io sendOnce(Handle socket, const uint8_t* src, size_t len, size_t& sent);

}  // namespace loopback_platform
