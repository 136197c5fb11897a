#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/loopback/LoopbackSocket.h"

// The wire between a host and a loopback device, 127.0.0.1 on the device's
// port: on connecting, the device sends its vendor id and product id, each
// 16-bit big-endian; then every output report is 32 bytes host -> device and
// every input report 32 bytes device -> host. Closing the connection is the
// device going away (or the host letting go).
namespace loopback {

constexpr size_t kIdSize = 4;
constexpr size_t kReportSize = 32;

// Sends all `len` bytes within timeoutMs in total.
CLoopbackSocket::Io sendAll(CLoopbackSocket& socket, const uint8_t* src, size_t len, int timeoutMs);

// Fills dst up to `len`, continuing after the `filled` bytes an earlier call
// left there, within timeoutMs in total. On TimedOut `filled` says how far it
// got, so that the next call completes the same message.
CLoopbackSocket::Io recvAll(CLoopbackSocket& socket, uint8_t* dst, size_t len, size_t& filled,
                            int timeoutMs);

}  // namespace loopback
