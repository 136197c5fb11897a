/*
 * Connects simulated devices with the managers and host objects that watch them. Plugging and
 * unplugging queue events for the open managers, and input reports are passed to each host made
 * for the sending device. One process-wide registry holds it all under a single mutex. Host
 * mutexes are taken while that mutex is held, so host code must not call in here while holding its
 * own.
 */
#include <AppleStandins/SimulatedHID.h>

#include <IOKit/IOKitLib.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "apple-standins/src/iokit/HIDObjects.h"

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<standin::SimulatedHIDDevice>> plugged;  // plug order
  std::vector<StandinIOHIDManager*> managers;                         // open ones
  std::vector<StandinIOHIDDevice*> hosts;                             // every host object alive
  std::map<io_service_t, uint64_t> entryIDs;  // the service of every device alive
  io_service_t lastService = 0x2a03;
  uint64_t lastEntryID = 0x100000a3c;
};

// Lives as long as the process: hosts may be released during static destruction.
Registry& theRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

template <typename T>
void eraseValue(std::vector<T>& list, const T& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
}  // namespace

namespace registry {
void addManager(StandinIOHIDManager* manager) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A manager added again is not listed twice, but it does get a fresh arrival for each plugged
  // device.
  if (std::find(r.managers.begin(), r.managers.end(), manager) == r.managers.end()) r.managers.push_back(manager);
  // Posting under the lock means a device plugged at the same moment is announced once: either it
  // is in the list already, or plugDevice finds the manager.
  for (const auto& device : r.plugged) manager->events.post({StandinHIDManagerEvent::Arrival, device});
}

void removeManager(StandinIOHIDManager* manager) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  eraseValue(r.managers, manager);
}

void addHost(StandinIOHIDDevice* host) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.hosts.push_back(host);
  const bool plugged = std::find(r.plugged.begin(), r.plugged.end(), host->simulated) != r.plugged.end();
  // The device may have been unplugged between its arrival event and the making of this host,
  // which would then have missed the removal.
  if (!plugged) host->markRemoved();
}

void removeHost(StandinIOHIDDevice* host) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  eraseValue(r.hosts, host);
}

std::vector<std::shared_ptr<standin::SimulatedHIDDevice>> pluggedDevices() {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Returns a copy, so the caller can walk it without the lock and its devices stay alive
  // meanwhile.
  return r.plugged;
}

bool isPlugged(const standin::SimulatedHIDDevice& device) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::any_of(r.plugged.begin(), r.plugged.end(), [&](const auto& d) { return d.get() == &device; });
}
}  // namespace registry

namespace {
// Services are numbered as ports are, entry ids as registry entries: both
// grow with every device made, by steps unlike each other's so that one is
// never mistaken for the other.
std::pair<io_service_t, uint64_t> newService() {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The first device gets service 0x2b03 and entry id 0x100000c2f, the second 0x2c03 and
  // 0x100000e22.
  r.lastService += 0x100;
  r.lastEntryID += 0x1f3;
  r.entryIDs[r.lastService] = r.lastEntryID;
  return {r.lastService, r.lastEntryID};
}
}  // namespace

kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* entryID) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto found = r.entryIDs.find(entry);
  if (found == r.entryIDs.end() || entryID == nullptr) return kIOReturnBadArgument;
  *entryID = found->second;
  return kIOReturnSuccess;
}

namespace standin {
// Delegates so that one newService call supplies both numbers as a matching pair.
SimulatedHIDDevice::SimulatedHIDDevice(const HIDIdentity& identity) : SimulatedHIDDevice(identity, newService()) {}

SimulatedHIDDevice::SimulatedHIDDevice(const HIDIdentity& identity, std::pair<io_service_t, uint64_t> service)
    : identity_(identity), service_(service.first), entryID_(service.second) {}

SimulatedHIDDevice::~SimulatedHIDDevice() {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // From here on a lookup of this service fails with a bad argument.
  r.entryIDs.erase(service_);
}

void SimulatedHIDDevice::sendInputReport(const uint8_t* data, size_t length) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (StandinIOHIDDevice* host : r.hosts) {
    // Each host of this device gets its own copy, and deliver decides whether it is open to
    // receive it.
    if (host->simulated.get() == this) host->deliver(data, length);
  }
}

bool plugDevice(const std::shared_ptr<SimulatedHIDDevice>& device) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Null and already plugged devices are refused, so a device is in the list at most once.
  if (!device || std::find(r.plugged.begin(), r.plugged.end(), device) != r.plugged.end()) return false;
  r.plugged.push_back(device);
  for (StandinIOHIDManager* manager : r.managers) manager->events.post({StandinHIDManagerEvent::Arrival, device});
  return true;
}

bool unplugDevice(const SimulatedHIDDevice& device) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = std::find_if(r.plugged.begin(), r.plugged.end(), [&](const auto& d) { return d.get() == &device; });
  if (it == r.plugged.end()) return false;
  // The list's reference goes with the erase, so this one serves the host comparison and the
  // removal events.
  std::shared_ptr<SimulatedHIDDevice> unplugged = *it;
  r.plugged.erase(it);
  // Hosts are marked before the managers hear of it, so a removal callback already finds the
  // device not attached.
  for (StandinIOHIDDevice* host : r.hosts) {
    if (host->simulated == unplugged) host->markRemoved();
  }
  for (StandinIOHIDManager* manager : r.managers) {
    manager->events.post({StandinHIDManagerEvent::Removal, unplugged});
  }
  return true;
}

void unplugAllDevices() {
  // Works from a copy because unplugDevice takes the same mutex and changes the list.
  std::vector<std::shared_ptr<SimulatedHIDDevice>> devices;
  {
    Registry& r = theRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    devices = r.plugged;
  }
  for (const auto& device : devices) unplugDevice(*device);
}
}  // namespace standin
