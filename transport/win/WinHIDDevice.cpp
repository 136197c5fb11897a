#include "transport/win/WinHIDDevice.h"

#include <algorithm>
#include <cstring>

#include "transport/win/HidDeviceSearch.h"

namespace {
constexpr unsigned char kReportId = 0x00;
constexpr int kReportBytes = static_cast<int>(COverlappedTransfer::kSize) - 1;
}  // namespace

CWinHIDDevice::CWinHIDDevice() = default;

CWinHIDDevice::CWinHIDDevice(std::string onlyPath) : m_OnlyPath(std::move(onlyPath)) {}

CWinHIDDevice::~CWinHIDDevice() { close(); }

int CWinHIDDevice::open(int vid, int pid, int timeoutMs) {
  m_iTimeout = timeoutMs;
  // Closed before searching, so a failed search leaves the object closed.
  close();
  CWinHandle device = openFirstHidDevice(vid, pid, m_OnlyPath);
  if (!device.valid()) return 0;
  m_hDevice = std::move(device);
  return 1;
}

void CWinHIDDevice::adopt(CWinHandle device, int timeoutMs) {
  m_iTimeout = timeoutMs;
  m_hDevice = std::move(device);
}

void CWinHIDDevice::close() { m_hDevice.reset(); }

DWORD CWinHIDDevice::waitBound() const {
  // A negative time-out would turn into an endless wait (INFINITE).
  return static_cast<DWORD>(std::max(m_iTimeout, 0));
}

int CWinHIDDevice::send(const unsigned char* report, int len) {
  unsigned char* out = m_write.buffer();
  out[0] = kReportId;
  std::memset(out + 1, 0, kReportBytes);
  if (len > 0) std::memcpy(out + 1, report, static_cast<size_t>(std::min(len, kReportBytes)));
  return m_write.run(m_hDevice.get(), waitBound()) ? len : -1;
}

int CWinHIDDevice::recv(unsigned char* buffer, int len) {
  if (len <= 0) return 0;
  unsigned char* in = m_read.buffer();
  std::memset(in, 0, COverlappedTransfer::kSize);
  if (!m_read.run(m_hDevice.get(), waitBound())) return 0;
  const int stored = std::min(len, kReportBytes);
  std::memcpy(buffer, in + 1, static_cast<size_t>(stored));
  return stored;
}

int CWinHIDDevice::discardPending(int waitMs) {
  // With nothing to wait for, the class driver drops its whole queue in one
  // call, where a read issued and cancelled per report costs a round trip
  // through the driver each. It cannot count what it dropped; 0 stands for
  // that. A handle that is no HID device (the tests' pipes) refuses the call
  // and takes the reads.
  if (waitMs <= 0 && flushHidQueue(m_hDevice.get())) return 0;
  int dropped = 0;
  while (dropped < kDiscardLimit) {
    switch (m_read.attempt(m_hDevice.get(), 0)) {
      case COverlappedTransfer::Outcome::Completed: ++dropped; continue;
      case COverlappedTransfer::Outcome::Refused: return dropped > 0 ? dropped : -1;
      case COverlappedTransfer::Outcome::NotCompleted: break;
    }
    break;
  }
  if (dropped > 0 || waitMs <= 0) return dropped;
  switch (m_read.attempt(m_hDevice.get(), static_cast<DWORD>(waitMs))) {
    case COverlappedTransfer::Outcome::Completed: return 1;
    case COverlappedTransfer::Outcome::Refused: return -1;
    case COverlappedTransfer::Outcome::NotCompleted: break;
  }
  return 0;
}
