/*
 * Stands in for the IOKit HID manager, backed by simulated devices. Opening a manager enters it in
 * the registry; arrivals and removals wait in its event queue until the run loop it is scheduled
 * on hands them to handle(), which updates the list of reported devices and calls the client's
 * callbacks. That list owns one reference per device, and closing the manager or changing its
 * match empties it without removal callbacks.
 */
#include <IOKit/hid/IOHIDManager.h>

#include <AppleStandins/SimulatedHID.h>

#include <algorithm>
#include <mutex>

#include "apple-standins/src/cf/CFSetInternal.h"
#include "apple-standins/src/iokit/HIDObjects.h"

StandinIOHIDManager::StandinIOHIDManager()
    : StandinCFObject(kStandinHIDManagerTypeID),
      events(this, [this](StandinHIDManagerEvent& event) { handle(event); }) {}

StandinIOHIDManager::~StandinIOHIDManager() {
  // The registry entry goes first, then the run loop source, and only then the devices that
  // handle() works on.
  registry::removeManager(this);
  events.unschedule();
  forgetDevices();
}

void StandinIOHIDManager::forgetDevices() {
  std::vector<StandinIOHIDDevice*> devices;
  // The list is already empty when the first release runs, so no released pointer can be found in
  // it.
  devices.swap(reported);
  for (StandinIOHIDDevice* device : devices) CFRelease(device);
}

// A criterion that isn't set accepts any value: with only vendorID set to 0x1234, each product of
// that vendor matches.
bool StandinIOHIDManager::matches(const standin::HIDIdentity& identity) const {
  return (!vendorID || *vendorID == identity.vendorID) && (!productID || *productID == identity.productID) &&
         (!usagePage || *usagePage == identity.primaryUsagePage) && (!usage || *usage == identity.primaryUsage);
}

void StandinIOHIDManager::handle(StandinHIDManagerEvent& event) {
  auto known = std::find_if(reported.begin(), reported.end(),
                            [&](StandinIOHIDDevice* d) { return d->simulated == event.device; });
  if (event.kind == StandinHIDManagerEvent::Arrival) {
    // Time passes between posting and handling, so everything is checked again here: the manager
    // may have closed, its match may have changed or the device may be gone. A device already
    // listed isn't reported twice.
    if (!opened || known != reported.end() || !matches(event.device->identity()) ||
        !registry::isPlugged(*event.device)) {
      return;
    }
    StandinIOHIDDevice* device = new StandinIOHIDDevice(event.device);
    reported.push_back(device);
    if (matchingCallback) matchingCallback(matchingContext, kIOReturnSuccess, this, device);
  } else {
    if (known == reported.end()) return;
    StandinIOHIDDevice* device = *known;
    // Off the list before the callback runs, so a callback that closes the manager can't release
    // this reference a second time.
    reported.erase(known);
    if (removalCallback) removalCallback(removalContext, kIOReturnSuccess, this, device);
    CFRelease(device);  // a client that kept it retained it
  }
}

CFTypeID IOHIDManagerGetTypeID(void) { return kStandinHIDManagerTypeID; }

IOHIDManagerRef IOHIDManagerCreate(CFAllocatorRef, IOOptionBits) {
  static std::once_flag environment;
  std::call_once(environment, [] { standin::plugDevicesFromEnvironment(); });
  return new StandinIOHIDManager();
}

IOReturn IOHIDManagerOpen(IOHIDManagerRef manager, IOOptionBits) {
  if (!manager->opened) {
    manager->opened = true;
    registry::addManager(manager);
  }
  return kIOReturnSuccess;
}

IOReturn IOHIDManagerClose(IOHIDManagerRef manager, IOOptionBits) {
  if (!manager->opened) return kIOReturnNotOpen;
  manager->opened = false;
  registry::removeManager(manager);
  manager->events.clear();
  manager->forgetDevices();
  return kIOReturnSuccess;
}

namespace {
// A null dictionary, an absent key, a value that isn't a CFNumber or one that doesn't convert to
// long without loss gives no criterion, which matches() takes as "any".
std::optional<long> numberFor(CFDictionaryRef matching, const char* key) {
  if (matching == nullptr) return std::nullopt;
  const void* value = CFDictionaryGetValue(matching, StandinCFStringMakeConstant(key));
  long number;
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, &number)) {
    return std::nullopt;
  }
  return number;
}
}  // namespace

void IOHIDManagerSetDeviceMatching(IOHIDManagerRef manager, CFDictionaryRef matching) {
  manager->vendorID = numberFor(matching, kIOHIDVendorIDKey);
  manager->productID = numberFor(matching, kIOHIDProductIDKey);
  manager->usagePage = numberFor(matching, kIOHIDPrimaryUsagePageKey);
  manager->usage = numberFor(matching, kIOHIDPrimaryUsageKey);
  manager->forgetDevices();
  if (manager->opened) {
    manager->events.clear();
    registry::addManager(manager);
  }
}

// A host object of its own for each device, as another manager's would be:
// the same device, told apart from others by its service, not its pointer.
CFSetRef IOHIDManagerCopyDevices(IOHIDManagerRef manager) {
  std::vector<CFTypeRef> devices;
  for (const auto& device : registry::pluggedDevices()) {
    if (manager->matches(device->identity())) devices.push_back(new StandinIOHIDDevice(device));
  }
  // No match gives null, not an empty set, so callers must check before using the result.
  if (devices.empty()) return nullptr;
  CFSetRef set = standinCFSetCreate(devices);
  for (CFTypeRef device : devices) CFRelease(device);
  return set;
}

void IOHIDManagerRegisterDeviceMatchingCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback,
                                                void* context) {
  manager->matchingCallback = callback;
  manager->matchingContext = context;
}

void IOHIDManagerRegisterDeviceRemovalCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback,
                                               void* context) {
  manager->removalCallback = callback;
  manager->removalContext = context;
}

void IOHIDManagerScheduleWithRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  manager->events.schedule(runLoop, runLoopMode);
}

void IOHIDManagerUnscheduleFromRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop, CFStringRef runLoopMode) {
  // A loop or mode other than the current one leaves the schedule as it is.
  if (manager->events.scheduledOn(runLoop, runLoopMode)) manager->events.unschedule();
}
