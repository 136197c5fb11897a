#pragma once

// Which USB HID devices exist, for the IOKit stand-in. Tests, demos and the
// application's smoke test plug simulated devices in and out here; IOKit
// clients see them arrive, go away and exchange reports exactly as through
// the platform's HID manager.
//
// APPLE_STANDIN_HID_DEVICES, read at the first IOHIDManagerCreate of the
// process, plugs devices in before anything else: a comma-separated list of
//   sim [FAULTS]  the simulated updater device with the built-in
//                 configuration, with fault options as updater-cli's
//                 simulate takes them ("sim --silent erase:1"), and
//                 --serial S (its serial number), --not-permitted or
//                 --held (its opens refused as kIOReturnNotPermitted or
//                 kIOReturnExclusiveAccess)
//   tcp:PORT      the loopback device of another process, at 127.0.0.1:PORT
// e.g. APPLE_STANDIN_HID_DEVICES=sim, APPLE_STANDIN_HID_DEVICES=tcp:5555 or
// APPLE_STANDIN_HID_DEVICES="sim --serial A1, sim --serial A2 --held".

#include <IOKit/IOKitLib.h>
#include <IOKit/hid/IOHIDBase.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace standin {

struct HIDIdentity {
  int vendorID = 0;
  int productID = 0;
  int primaryUsagePage = 0xFF00;
  int primaryUsage = 0x01;
  std::string product;  // the device's own names; empty: it gives none
  std::string serial;
};

// A USB HID device seen from the host. Subclasses are the device's side: they
// take what the host writes and answer with sendInputReport.
//
// Each device has a service in the registry with an entry id of its own,
// given in the order the devices are made, and kept while it lives.
class SimulatedHIDDevice {
 public:
  explicit SimulatedHIDDevice(const HIDIdentity& identity);
  virtual ~SimulatedHIDDevice();
  SimulatedHIDDevice(const SimulatedHIDDevice&) = delete;
  SimulatedHIDDevice& operator=(const SimulatedHIDDevice&) = delete;

  const HIDIdentity& identity() const { return identity_; }
  io_service_t service() const { return service_; }
  uint64_t registryEntryID() const { return entryID_; }

  // Any thread. What IOHIDDeviceOpen answers from now on: kIOReturnSuccess
  // (the default), or a refusal such as kIOReturnNotPermitted (the user has
  // not allowed this program to read input devices) or
  // kIOReturnExclusiveAccess (another program holds the device). Opens that
  // succeeded before stay open.
  void setOpenResult(IOReturn result) { openResult_ = result; }
  IOReturn openResult() const { return openResult_; }

  // A report the host wrote with IOHIDDeviceSetReport, on the host's thread,
  // without report ID. False makes that call fail.
  virtual bool setReport(IOHIDReportType type, uint32_t reportID, const uint8_t* data, size_t length) = 0;

  // Any thread, also from inside setReport: one input report to every host
  // that has this device open, delivered through each host's run loop.
  // Dropped while the device is unplugged.
  void sendInputReport(const uint8_t* data, size_t length);

 private:
  SimulatedHIDDevice(const HIDIdentity& identity, std::pair<io_service_t, uint64_t> service);

  const HIDIdentity identity_;
  const io_service_t service_;
  const uint64_t entryID_;
  std::atomic<IOReturn> openResult_{kIOReturnSuccess};
};

// Any thread. Open managers whose matching the device meets report it on
// their run loops. False when it is already plugged in.
bool plugDevice(const std::shared_ptr<SimulatedHIDDevice>& device);
// Any thread. Managers that reported the device report its removal, and
// writes to it fail from now on. False when it was not plugged in.
bool unplugDevice(const SimulatedHIDDevice& device);
// Unplugs every device.
void unplugAllDevices();
// Plugs the devices of a list written as APPLE_STANDIN_HID_DEVICES is. False
// when an entry is not understood or its device cannot be reached (each such
// entry is named on standard error); the others are plugged anyway.
bool plugDevicesFromList(const std::string& list);
// Plugs the devices APPLE_STANDIN_HID_DEVICES names, once per process (the
// first IOHIDManagerCreate calls it). Its result is plugDevicesFromList's.
bool plugDevicesFromEnvironment();

}  // namespace standin
