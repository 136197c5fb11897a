#pragma once

#include <string>

#include "transport/HIDDevice.h"
#include "transport/win/OverlappedTransfer.h"
#include "transport/win/WinHandle.h"

// The device contract on Windows: a HID interface found through the Setup
// API, opened for overlapped I/O, one 33-byte ReadFile or WriteFile per
// report (report ID 0 in front), each waited for at most the time-out.
// Never returns -1 from recv: every failed read gives 0, after the time-out
// when the system refused it at once.
class CWinHIDDevice : public CHIDDevice {
 public:
  static constexpr int kDefaultTimeoutMs = 5000;

  CWinHIDDevice();
  // open() then takes only the device at this device path (UTF-8).
  explicit CWinHIDDevice(std::string onlyPath);
  ~CWinHIDDevice() override;

  CWinHIDDevice(const CWinHIDDevice&) = delete;
  CWinHIDDevice& operator=(const CWinHIDDevice&) = delete;

  // Result 1 when a matching device was opened, else 0.
  int open(int vid, int pid, int timeoutMs) override;
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  // Without a wait, the HID class driver's queue is flushed in one call
  // (HidD_FlushQueue; what it dropped is not counted: returns 0). With a
  // wait, or on a handle that refuses the flush, each report waiting in the
  // driver's input buffers is one read that completes at once; the first
  // read that does not is cancelled and retired, as a read that times out is.
  int discardPending(int waitMs) override;
  void close() override;

  // Takes an already open overlapped handle as the selected device, after
  // closing the one held before: what open does once its search found a
  // device. Lets the transfers run over any overlapped handle.
  void adopt(CWinHandle device, int timeoutMs);

  // The selected device's handle, INVALID_HANDLE_VALUE when closed.
  HANDLE nativeHandle() const { return m_hDevice.get(); }

 private:
  DWORD waitBound() const;

  CWinHandle m_hDevice;
  COverlappedTransfer m_write{COverlappedTransfer::Direction::Write};
  COverlappedTransfer m_read{COverlappedTransfer::Direction::Read};
  int m_iTimeout = kDefaultTimeoutMs;
  std::string m_OnlyPath;  // empty: any matching device
};
