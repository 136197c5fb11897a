/*
 * Gives a host its view of a simulated device: properties, opening, and reports in both
 * directions. Output reports go straight to the device on the calling thread. Input reports are
 * queued by the registry and reach the callback later through the scheduled run loop. The host's
 * mutex guards its state and is not held while the device or the callback runs, since either may
 * call back into this object.
 */
#include <IOKit/hid/IOHIDDevice.h>

#include <algorithm>
#include <cstring>

#include "apple-standins/src/iokit/HIDObjects.h"

namespace {
CFTypeRef numberValue(int value) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value); }

// The map owns one reference to each value, which the host's destructor releases.
std::map<std::string, CFTypeRef> propertiesOf(const standin::HIDIdentity& identity) {
  std::map<std::string, CFTypeRef> properties = {
      {kIOHIDVendorIDKey, numberValue(identity.vendorID)},
      {kIOHIDProductIDKey, numberValue(identity.productID)},
      {kIOHIDPrimaryUsagePageKey, numberValue(identity.primaryUsagePage)},
      {kIOHIDPrimaryUsageKey, numberValue(identity.primaryUsage)},
  };
  // A device without a name string has no such property at all.
  if (!identity.product.empty()) {
    properties[kIOHIDProductKey] =
        CFStringCreateWithCString(kCFAllocatorDefault, identity.product.c_str(), kCFStringEncodingUTF8);
  }
  if (!identity.serial.empty()) {
    properties[kIOHIDSerialNumberKey] =
        CFStringCreateWithCString(kCFAllocatorDefault, identity.serial.c_str(), kCFStringEncodingUTF8);
  }
  return properties;
}

std::string textOf(CFStringRef string) {
  // One byte more for the terminator, dropped again afterwards: "abc" needs a buffer of four and
  // ends up as three.
  std::string text(static_cast<size_t>(CFStringGetLength(string)) + 1, '\0');
  if (!CFStringGetCString(string, &text[0], static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8)) return {};
  text.pop_back();
  return text;
}
}  // namespace

StandinIOHIDDevice::StandinIOHIDDevice(std::shared_ptr<standin::SimulatedHIDDevice> device)
    : StandinCFObject(kStandinHIDDeviceTypeID),
      simulated(std::move(device)),
      properties(propertiesOf(simulated->identity())),
      reports(this, [this](std::vector<uint8_t>& report) { handleReport(report); }) {
  // Registered last, when every member exists, because the registry may mark the host removed at
  // once and deliver reports from other threads.
  registry::addHost(this);
}

StandinIOHIDDevice::~StandinIOHIDDevice() {
  // Leaves the registry first, so no further report can be posted while the queue is taken down.
  registry::removeHost(this);
  reports.unschedule();
  for (const auto& property : properties) CFRelease(property.second);
}

CFTypeRef StandinIOHIDDevice::property(CFStringRef key) const {
  // The type is checked first because textOf treats the object as a string without asking.
  if (key == nullptr || CFGetTypeID(key) != CFStringGetTypeID()) return nullptr;
  const auto found = properties.find(textOf(key));
  return found == properties.end() ? nullptr : found->second;
}

void StandinIOHIDDevice::deliver(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex);
  // Reports that come before opening or after removal are dropped, not kept for later.
  if (!opened || removed || length == 0) return;
  reports.post(std::vector<uint8_t>(data, data + length));
}

void StandinIOHIDDevice::markRemoved() {
  std::lock_guard<std::mutex> lock(mutex);
  removed = true;
}

// Reports already on their way when the device was unplugged still arrive,
// as they would from the platform's queue.
void StandinIOHIDDevice::handleReport(std::vector<uint8_t>& report) {
  IOHIDReportCallback callback;
  void* context;
  uint8_t* buffer;
  CFIndex room;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A report queued before the host was closed is dropped here.
    if (!opened) return;
    // Copied out so that the callback runs without the mutex and may itself close the device or
    // register another callback.
    callback = reportCallback;
    context = reportContext;
    buffer = reportBuffer;
    room = reportBufferLength;
  }
  if (callback == nullptr || buffer == nullptr || room <= 0) return;
  const CFIndex length = static_cast<CFIndex>(report.size());
  // The copy stops at the buffer's room: of a 64-byte report with room for 32, the first 32 bytes
  // are copied.
  std::memcpy(buffer, report.data(), static_cast<size_t>(std::min(length, room)));
  callback(context, kIOReturnSuccess, this, kIOHIDReportTypeInput, 0, buffer, length);
}

CFTypeID IOHIDDeviceGetTypeID(void) { return kStandinHIDDeviceTypeID; }

IOReturn IOHIDDeviceOpen(IOHIDDeviceRef device, IOOptionBits) {
  std::lock_guard<std::mutex> lock(device->mutex);
  if (device->removed) return kIOReturnNotAttached;
  // The device's set result is passed on as it is, and the host stays closed unless that result is
  // success.
  const IOReturn refusal = device->simulated->openResult();
  if (refusal != kIOReturnSuccess) return refusal;
  device->opened = true;
  return kIOReturnSuccess;
}

io_service_t IOHIDDeviceGetService(IOHIDDeviceRef device) { return device->simulated->service(); }

CFTypeRef IOHIDDeviceGetProperty(IOHIDDeviceRef device, CFStringRef key) { return device->property(key); }

IOReturn IOHIDDeviceClose(IOHIDDeviceRef device, IOOptionBits) {
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    device->opened = false;
  }
  // Emptied after the flag is cleared: deliver checks the flag and posts under the same mutex, so
  // nothing new follows the clearing.
  device->reports.clear();
  return device->removed ? kIOReturnNotAttached : kIOReturnSuccess;
}

void IOHIDDeviceScheduleWithRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  device->reports.schedule(runLoop, runLoopMode);
}

void IOHIDDeviceUnscheduleFromRunLoop(IOHIDDeviceRef device, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  // A call that names another loop or mode than the scheduled one changes nothing.
  if (device->reports.scheduledOn(runLoop, runLoopMode)) device->reports.unschedule();
}

void IOHIDDeviceRegisterInputReportCallback(IOHIDDeviceRef device, uint8_t* report, CFIndex reportLength,
                                            IOHIDReportCallback callback, void* context) {
  // All four are replaced under one lock, so handleReport cannot pair a new callback with an old
  // buffer or context.
  std::lock_guard<std::mutex> lock(device->mutex);
  device->reportBuffer = report;
  device->reportBufferLength = reportLength;
  device->reportCallback = callback;
  device->reportContext = context;
}

IOReturn IOHIDDeviceSetReport(IOHIDDeviceRef device, IOHIDReportType reportType, CFIndex reportID,
                              const uint8_t* report, CFIndex reportLength) {
  {
    // The lock ends before the device is called: a simulated device may reply or unplug itself
    // inside setReport, and both come back to this host and take the same mutex.
    std::lock_guard<std::mutex> lock(device->mutex);
    if (device->removed) return kIOReturnNotAttached;
    if (!device->opened) return kIOReturnNotOpen;
  }
  // A null report is accepted when its length is zero.
  if (reportLength < 0 || (report == nullptr && reportLength > 0)) return kIOReturnBadArgument;
  const bool taken = device->simulated->setReport(reportType, static_cast<uint32_t>(reportID), report,
                                                  static_cast<size_t>(reportLength));
  return taken ? kIOReturnSuccess : kIOReturnError;
}
