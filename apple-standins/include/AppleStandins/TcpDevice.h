#pragma once

#include <AppleStandins/SimulatedHID.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "transport/loopback/LoopbackSocket.h"

// The loopback device of another process (see LoopbackIo.h for the wire) as
// a USB HID device. A reader thread turns the device's reports into input
// reports; the connection closing unplugs the device.
class TcpDevice : public standin::SimulatedHIDDevice {
 public:
  // Connects to 127.0.0.1:port and learns the device's ids. Null when no
  // device answers there.
  static std::shared_ptr<TcpDevice> connect(uint16_t port);

  TcpDevice(const standin::HIDIdentity& identity, CLoopbackSocket socket);
  ~TcpDevice() override;

  bool setReport(IOHIDReportType type, uint32_t reportID, const uint8_t* data, size_t length) override;

  // Starts the reader; call once the device is plugged in.
  void startReading();

 private:
  void readReports();

  CLoopbackSocket socket_;
  std::mutex sendMutex_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};
