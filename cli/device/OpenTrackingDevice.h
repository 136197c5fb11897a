#pragma once

#include "transport/HIDDevice.h"

// Passes every call to another device and remembers what the last open
// found, so the front-end can tell "no device" from "the device said no"
// after a handshake that logged both its own way.
class COpenTrackingDevice : public CHIDDevice {
 public:
  explicit COpenTrackingDevice(CHIDDevice& device) : m_Device(device) {}

  int open(int vid, int pid, int timeoutMs) override {
    m_iLastOpen = m_Device.open(vid, pid, timeoutMs);
    return m_iLastOpen;
  }
  int send(const unsigned char* report, int len) override { return m_Device.send(report, len); }
  int recv(unsigned char* buffer, int len) override { return m_Device.recv(buffer, len); }
  int discardPending(int waitMs) override { return m_Device.discardPending(waitMs); }
  void close() override { m_Device.close(); }

  bool foundDevice() const { return m_iLastOpen > 0; }

 private:
  CHIDDevice& m_Device;
  int m_iLastOpen = 0;
};
