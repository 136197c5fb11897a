#include <AppleStandins/SimulatedHID.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "apple-standins/src/iokit/HIDObjects.h"

namespace {
struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<standin::SimulatedHIDDevice>> plugged;  // plug order
  std::vector<StandinIOHIDManager*> managers;                         // open ones
  std::vector<StandinIOHIDDevice*> hosts;                             // every host object alive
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
  if (std::find(r.managers.begin(), r.managers.end(), manager) == r.managers.end()) r.managers.push_back(manager);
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
  if (!plugged) host->markRemoved();
}

void removeHost(StandinIOHIDDevice* host) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  eraseValue(r.hosts, host);
}

bool isPlugged(const standin::SimulatedHIDDevice& device) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::any_of(r.plugged.begin(), r.plugged.end(), [&](const auto& d) { return d.get() == &device; });
}
}  // namespace registry

namespace standin {
void SimulatedHIDDevice::sendInputReport(const uint8_t* data, size_t length) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (StandinIOHIDDevice* host : r.hosts) {
    if (host->simulated.get() == this) host->deliver(data, length);
  }
}

bool plugDevice(const std::shared_ptr<SimulatedHIDDevice>& device) {
  Registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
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
  std::shared_ptr<SimulatedHIDDevice> unplugged = *it;
  r.plugged.erase(it);
  for (StandinIOHIDDevice* host : r.hosts) {
    if (host->simulated == unplugged) host->markRemoved();
  }
  for (StandinIOHIDManager* manager : r.managers) {
    manager->events.post({StandinHIDManagerEvent::Removal, unplugged});
  }
  return true;
}

void unplugAllDevices() {
  std::vector<std::shared_ptr<SimulatedHIDDevice>> devices;
  {
    Registry& r = theRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    devices = r.plugged;
  }
  for (const auto& device : devices) unplugDevice(*device);
}
}  // namespace standin
