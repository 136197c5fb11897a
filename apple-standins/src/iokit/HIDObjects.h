#pragma once

#include <AppleStandins/SimulatedHID.h>
#include <IOKit/hid/IOHIDManager.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apple-standins/src/cf/CFObject.h"
#include "apple-standins/src/iokit/RunLoopQueue.h"

// One host's view of a simulated device: what IOHIDDeviceRef points to.
// Every manager that reports a device makes its own.
struct StandinIOHIDDevice : StandinCFObject {
  explicit StandinIOHIDDevice(std::shared_ptr<standin::SimulatedHIDDevice> device);
  ~StandinIOHIDDevice() override;

  void handleReport(std::vector<uint8_t>& report);
  // The value under `key`, owned by this object; null for none.
  CFTypeRef property(CFStringRef key) const;
  // Registry, under its lock.
  void deliver(const uint8_t* data, size_t length);
  void markRemoved();

  const std::shared_ptr<standin::SimulatedHIDDevice> simulated;
  // Made once from the device's identity; they never change.
  const std::map<std::string, CFTypeRef> properties;
  RunLoopQueue<std::vector<uint8_t>> reports;

  std::mutex mutex;  // guards the fields below it
  bool opened = false;
  bool removed = false;
  uint8_t* reportBuffer = nullptr;
  CFIndex reportBufferLength = 0;
  IOHIDReportCallback reportCallback = nullptr;
  void* reportContext = nullptr;
};

struct StandinHIDManagerEvent {
  enum Kind { Arrival, Removal } kind = Arrival;
  std::shared_ptr<standin::SimulatedHIDDevice> device;
};

struct StandinIOHIDManager : StandinCFObject {
  StandinIOHIDManager();
  ~StandinIOHIDManager() override;

  void handle(StandinHIDManagerEvent& event);
  bool matches(const standin::HIDIdentity& identity) const;
  void forgetDevices();

  RunLoopQueue<StandinHIDManagerEvent> events;

  // Loop thread only.
  bool opened = false;
  std::optional<long> vendorID, productID, usagePage, usage;
  IOHIDDeviceCallback matchingCallback = nullptr;
  void* matchingContext = nullptr;
  IOHIDDeviceCallback removalCallback = nullptr;
  void* removalContext = nullptr;
  std::vector<StandinIOHIDDevice*> reported;  // retained, in arrival order
};

// The devices that are plugged in, and who listens to them.
namespace registry {
// Queues an arrival for every plugged device, in plug order.
void addManager(StandinIOHIDManager* manager);
void removeManager(StandinIOHIDManager* manager);
void addHost(StandinIOHIDDevice* host);
void removeHost(StandinIOHIDDevice* host);
bool isPlugged(const standin::SimulatedHIDDevice& device);
// The devices plugged in now, in plug order.
std::vector<std::shared_ptr<standin::SimulatedHIDDevice>> pluggedDevices();
}  // namespace registry
