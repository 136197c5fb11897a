#pragma once

#include <IOKit/hid/IOHIDManager.h>

#include <cstdint>
#include <string>

#include "transport/HIDDevice.h"
#include "transport/mac/HIDNodeList.h"

// The device contract over the IOKit HID manager. Everything the platform has
// to say (a device appearing or going away, an input report, the end of a
// read's time-out) arrives through the run loop of the thread that opened the
// object, and only while that thread runs it: once at the end of open, and
// inside recv while it waits. So every call must come from the thread that
// called open. Every matching device is opened; the first one the platform
// reported is the one send and recv use. An object made for one path opens
// only the device that path names.
//
// Diagnostic lines go to hidDiagnosticStream(), standard output unless the
// front-end chose otherwise: "run loop", "attach callback", "detach
// callback", "timeout_callback", "CHIDDevice_recv, device not open".
class CMacHIDDevice : public CHIDDevice {
 public:
  CMacHIDDevice() = default;
  // open() then considers only the device whose service has the registry
  // entry id that `onlyPath` names (a path listMacHIDDevices gave), and only
  // while its ids are exactly those asked for; the other matching devices
  // arrive and are left closed. A path that names no entry id finds nothing.
  explicit CMacHIDDevice(const std::string& onlyPath);
  ~CMacHIDDevice() override;
  CMacHIDDevice(const CMacHIDDevice&) = delete;
  CMacHIDDevice& operator=(const CMacHIDDevice&) = delete;

  int open(int vid, int pid, int timeoutMs) override;
  // A value of 0 or less leaves its key out of the matching; all four 0
  // match every HID device.
  int open(int vid, int pid, int usagePage, int usage, int timeoutMs);
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  // Runs the run loop once without waiting, to take in the reports already
  // sent, and drops the queue; waits as recv does for a late one.
  int discardPending(int waitMs) override;
  void close() override;

 private:
  static void deviceAttached(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);
  static void deviceRemoved(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);
  static void inputReport(void* context, IOReturn result, void* sender, IOHIDReportType type,
                          uint32_t reportID, uint8_t* report, CFIndex reportLength);
  static void readTimedOut(CFRunLoopTimerRef timer, void* info);

  // Runs the run loop until a report of `node`, its removal or the end of
  // timeoutMs; recv's results.
  int waitForReport(HIDNode& node, unsigned char* buffer, int len, int timeoutMs);
  // Whether an arriving device is one this object opens.
  bool wants(IOHIDDeviceRef device) const;
  void releaseManager();

  IOHIDManagerRef m_pManager = nullptr;
  int m_iTimeout = 0;
  HIDNodeList m_Devices;
  bool m_bOnlyOne = false;     // made for one path
  bool m_bPathValid = false;   // that path names an entry id
  uint64_t m_iOnlyEntryID = 0;
  int m_iVID = 0;              // the ids the last open asked for
  int m_iPID = 0;
};
