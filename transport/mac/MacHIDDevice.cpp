#include "transport/mac/MacHIDDevice.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/hid/IOHIDKeys.h>

#include <cstdio>
#include <new>

#include "transport/HIDDiagnostics.h"
#include "transport/mac/HIDMatching.h"
#include "transport/mac/HIDServicePath.h"

namespace {
void writeLine(const char* line) {
  FILE* stream = hidDiagnosticStream();
  std::fputs(line, stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
}  // namespace

CMacHIDDevice::CMacHIDDevice(const std::string& onlyPath) : m_bOnlyOne(true) {
  m_bPathValid = entryIDOfPath(onlyPath, m_iOnlyEntryID);
}

CMacHIDDevice::~CMacHIDDevice() {
  m_Devices.clear();
  releaseManager();
}

int CMacHIDDevice::open(int vid, int pid, int timeoutMs) { return open(vid, pid, 0, 0, timeoutMs); }

int CMacHIDDevice::open(int vid, int pid, int usagePage, int usage, int timeoutMs) {
  m_Devices.clear();
  m_iTimeout = timeoutMs;
  m_iVID = vid;
  m_iPID = pid;

  if (m_pManager == nullptr) {
    m_pManager = IOHIDManagerCreate(kCFAllocatorDefault, kIOHIDOptionsTypeNone);
    if (m_pManager == nullptr) return 0;
    if (CFGetTypeID(m_pManager) != IOHIDManagerGetTypeID()) {
      CFRelease(m_pManager);
      m_pManager = nullptr;
      return 0;
    }
  }
  if (!setHIDDeviceMatching(m_pManager, vid, pid, usagePage, usage)) {
    // Not yet scheduled or open; the next open starts with a new manager.
    CFRelease(m_pManager);
    m_pManager = nullptr;
    return 0;
  }

  IOHIDManagerScheduleWithRunLoop(m_pManager, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  IOHIDManagerRegisterDeviceMatchingCallback(m_pManager, &CMacHIDDevice::deviceAttached, this);
  IOHIDManagerRegisterDeviceRemovalCallback(m_pManager, &CMacHIDDevice::deviceRemoved, this);
  if (IOHIDManagerOpen(m_pManager, kIOHIDOptionsTypeNone) != kIOReturnSuccess) {
    IOHIDManagerUnscheduleFromRunLoop(m_pManager, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    CFRelease(m_pManager);
    m_pManager = nullptr;
    return 0;
  }

  // The devices already present arrive as the run loop handles its sources.
  writeLine("run loop");
  while (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true) == kCFRunLoopRunHandledSource) {
  }
  return m_Devices.count();
}

// A device is told by its registry entry id, which another manager's
// listing gave; the matching leaves out an id of 0, so the ids are compared
// here too.
bool CMacHIDDevice::wants(IOHIDDeviceRef device) const {
  if (!m_bOnlyOne) return true;
  HIDDeviceInfo info;
  uint64_t entryID = 0;
  return m_bPathValid && serviceEntryID(device, entryID) && entryID == m_iOnlyEntryID &&
         describeServiceDevice(device, info) && static_cast<int>(info.vid) == m_iVID &&
         static_cast<int>(info.pid) == m_iPID;
}

void CMacHIDDevice::releaseManager() {
  if (m_pManager == nullptr) return;
  IOHIDManagerUnscheduleFromRunLoop(m_pManager, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  IOHIDManagerClose(m_pManager, kIOHIDOptionsTypeNone);
  CFRelease(m_pManager);
  m_pManager = nullptr;
}

void CMacHIDDevice::deviceAttached(void* context, IOReturn, void*, IOHIDDeviceRef device) {
  writeLine("attach callback");
  auto* self = static_cast<CMacHIDDevice*>(context);
  if (!self->wants(device)) return;
  HIDNode* node = new (std::nothrow) HIDNode;
  if (node == nullptr) return;
  if (IOHIDDeviceOpen(device, kIOHIDOptionsTypeNone) != kIOReturnSuccess) {
    delete node;
    return;
  }
  // Held until the node lets go of it, so that the pointer stays this device.
  CFRetain(device);
  IOHIDDeviceScheduleWithRunLoop(device, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  IOHIDDeviceRegisterInputReportCallback(device, node->reportBuffer, sizeof node->reportBuffer,
                                         &CMacHIDDevice::inputReport, node);
  node->device = device;
  node->open = 1;
  self->m_Devices.append(node);
}

void CMacHIDDevice::deviceRemoved(void* context, IOReturn, void*, IOHIDDeviceRef device) {
  writeLine("detach callback");
  auto* self = static_cast<CMacHIDDevice*>(context);
  HIDNode* node = self->m_Devices.find(device);
  if (node == nullptr) return;
  // The node stays the selected device: a replugged device needs a new open.
  node->open = 0;
  CFRunLoopStop(CFRunLoopGetCurrent());
}

void CMacHIDDevice::inputReport(void* context, IOReturn result, void* sender, IOHIDReportType, uint32_t,
                                uint8_t* report, CFIndex reportLength) {
  auto* node = static_cast<HIDNode*>(context);
  if (result != kIOReturnSuccess || reportLength <= 0 || node == nullptr ||
      static_cast<IOHIDDeviceRef>(sender) != node->device) {
    return;
  }
  const int32_t length = reportLength > HIDReport::kMaxLength ? HIDReport::kMaxLength
                                                               : static_cast<int32_t>(reportLength);
  if (!node->queueReport(report, length)) return;
  CFRunLoopStop(CFRunLoopGetCurrent());
}

void CMacHIDDevice::readTimedOut(CFRunLoopTimerRef, void* info) {
  writeLine("timeout_callback");
  *static_cast<int*>(info) = 1;
  CFRunLoopStop(CFRunLoopGetCurrent());
}

int CMacHIDDevice::recv(unsigned char* buffer, int len) {
  if (len <= 0) return 0;
  HIDNode* node = m_Devices.first();
  if (node == nullptr || node->open == 0) return -1;

  // Reports that arrived in an earlier pass of the run loop need no waiting.
  const int result = node->takeReport(buffer, len);
  if (result >= 0) return result;
  return waitForReport(*node, buffer, len, m_iTimeout);
}

int CMacHIDDevice::waitForReport(HIDNode& node, unsigned char* buffer, int len, int timeoutMs) {
  int timedOut = 0;
  CFRunLoopTimerContext context = {0, &timedOut, nullptr, nullptr, nullptr};
  CFRunLoopTimerRef timer = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + timeoutMs / 1000.0,
                                                 0, 0, 0, &CMacHIDDevice::readTimedOut, &context);
  if (timer == nullptr) return 0;
  CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);

  // A report that came in the same pass as a removal or the time-out still
  // counts, hence the order of the tests.
  int result = 0;
  for (;;) {
    CFRunLoopRun();
    result = node.takeReport(buffer, len);
    if (result >= 0) break;
    if (node.open == 0) {
      writeLine("CHIDDevice_recv, device not open");
      result = -1;
      break;
    }
    if (timedOut) {
      result = 0;
      break;
    }
    // Stopped for another device's report or removal: keep waiting.
  }
  CFRunLoopTimerInvalidate(timer);
  CFRelease(timer);
  return result;
}

int CMacHIDDevice::discardPending(int waitMs) {
  HIDNode* node = m_Devices.first();
  if (node == nullptr || node->open == 0) return -1;
  // Reports the device has sent reach the queue only through the run loop's
  // sources; passes that do not wait collect those already there. Each
  // report's callback stops the loop, hence a pass per report.
  for (int pass = 0; pass < kDiscardLimit; ++pass) {
    const auto result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
    if (result != kCFRunLoopRunHandledSource && result != kCFRunLoopRunStopped) break;
  }
  unsigned char report[HIDReport::kMaxLength];
  int dropped = 0;
  while (dropped < kDiscardLimit && node->takeReport(report, sizeof report) >= 0) ++dropped;
  if (node->open == 0 && dropped == 0) return -1;
  if (dropped > 0 || waitMs <= 0) return dropped;
  const int got = waitForReport(*node, report, sizeof report, waitMs);
  return got > 0 ? 1 : got;
}

int CMacHIDDevice::send(const unsigned char* report, int len) {
  HIDNode* node = m_Devices.first();
  if (node == nullptr || node->open == 0) return -1;
  const IOReturn status = IOHIDDeviceSetReport(node->device, kIOHIDReportTypeOutput, 0, report, len);
  return status == kIOReturnSuccess ? len : -1;
}

void CMacHIDDevice::close() {
  HIDNode* node = m_Devices.first();
  if (node == nullptr || node->open == 0) return;
  HIDNodeList::releaseDevice(*node);
  node->open = 0;
}
