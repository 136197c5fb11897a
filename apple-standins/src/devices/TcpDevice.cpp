#include <AppleStandins/TcpDevice.h>

#include <cstring>

#include "transport/loopback/LoopbackHIDDevice.h"
#include "transport/loopback/LoopbackIo.h"

namespace {
// How often the reader looks whether it should stop; it blocks in poll meanwhile.
constexpr int kStopCheckMs = 100;
// Bounds one output report on a device that stopped reading.
constexpr int kSendTimeoutMs = 5000;
}  // namespace

std::shared_ptr<TcpDevice> TcpDevice::connect(uint16_t port) {
  CLoopbackSocket socket;
  if (!socket.connectLocal(port)) return nullptr;
  uint8_t ids[loopback::kIdSize];
  size_t filled = 0;
  if (loopback::recvAll(socket, ids, sizeof ids, filled, CLoopbackHIDDevice::kIdWaitMs) != CLoopbackSocket::Io::Ok) {
    return nullptr;
  }
  standin::HIDIdentity identity;
  identity.vendorID = ids[0] << 8 | ids[1];
  identity.productID = ids[2] << 8 | ids[3];
  return std::make_shared<TcpDevice>(identity, std::move(socket));
}

TcpDevice::TcpDevice(const standin::HIDIdentity& identity, CLoopbackSocket socket)
    : standin::SimulatedHIDDevice(identity), socket_(std::move(socket)) {}

TcpDevice::~TcpDevice() {
  stopping_ = true;
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id()) {
      reader_.detach();  // the reader let go of the last reference itself
    } else {
      reader_.join();
    }
  }
}

void TcpDevice::startReading() {
  if (!reader_.joinable()) reader_ = std::thread([this] { readReports(); });
}

// Every report on the wire is 32 bytes; shorter ones go out zero-padded.
bool TcpDevice::setReport(IOHIDReportType type, uint32_t reportID, const uint8_t* data, size_t length) {
  if (type != kIOHIDReportTypeOutput || reportID != 0 || length > loopback::kReportSize) return false;
  uint8_t report[loopback::kReportSize] = {};
  if (length > 0) std::memcpy(report, data, length);
  std::lock_guard<std::mutex> lock(sendMutex_);
  return loopback::sendAll(socket_, report, sizeof report, kSendTimeoutMs) == CLoopbackSocket::Io::Ok;
}

void TcpDevice::readReports() {
  uint8_t report[loopback::kReportSize];
  size_t filled = 0;
  while (!stopping_) {
    const CLoopbackSocket::Io io = loopback::recvAll(socket_, report, sizeof report, filled, kStopCheckMs);
    if (io == CLoopbackSocket::Io::Ok) {
      sendInputReport(report, sizeof report);
      filled = 0;
    } else if (io != CLoopbackSocket::Io::TimedOut) {
      standin::unplugDevice(*this);
      return;
    }
  }
}
