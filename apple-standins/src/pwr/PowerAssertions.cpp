/*
 * Keeps power assertions in a table in memory instead of asking the system for them, and lets a
 * caller read back what is held, count creations and releases, or have creation refused. The IOKit
 * calls and the functions in standin share one table, and each locks its mutex for the whole call.
 */
#include <AppleStandins/PowerAssertions.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

#include <map>
#include <mutex>

namespace {

struct Table {
  std::mutex mutex;
  std::map<IOPMAssertionID, standin::PowerAssertionRecord> held;
  IOPMAssertionID nextId = 1;
  int created = 0;
  int released = 0;
  bool refuse = false;
};

Table& table() {
  static Table instance;
  return instance;
}

std::string text(CFStringRef string) {
  if (string == nullptr) return {};
  char buffer[256] = {};
  // The buffer holds 255 bytes of UTF-8 and the terminator; a longer string gives empty text, not
  // a cut one.
  if (!CFStringGetCString(string, buffer, sizeof(buffer), kCFStringEncodingUTF8)) return {};
  return buffer;
}

}  // namespace

IOReturn IOPMAssertionCreateWithName(CFStringRef type, IOPMAssertionLevel level, CFStringRef name,
                                     IOPMAssertionID* id) {
  if (type == nullptr || name == nullptr || id == nullptr) return kIOReturnBadArgument;
  Table& t = table();
  const std::lock_guard<std::mutex> lock(t.mutex);
  // A refusal leaves *id, the next id and the created count untouched.
  if (t.refuse) return kIOReturnUnsupported;
  *id = t.nextId++;
  t.held[*id] = {text(type), text(name), level};
  ++t.created;
  return kIOReturnSuccess;
}

IOReturn IOPMAssertionRelease(IOPMAssertionID id) {
  Table& t = table();
  const std::lock_guard<std::mutex> lock(t.mutex);
  // An unknown or already released id isn't counted: after two creations and releasing id 1 twice,
  // created is 2, released is 1 and id 2 is still held.
  if (t.held.erase(id) == 0) return kIOReturnBadArgument;
  ++t.released;
  return kIOReturnSuccess;
}

namespace standin {

std::vector<PowerAssertionRecord> heldPowerAssertions() {
  Table& t = table();
  const std::lock_guard<std::mutex> lock(t.mutex);
  std::vector<PowerAssertionRecord> records;
  for (const auto& entry : t.held) records.push_back(entry.second);
  return records;
}

int powerAssertionsCreated() {
  Table& t = table();
  const std::lock_guard<std::mutex> lock(t.mutex);
  return t.created;
}

int powerAssertionsReleased() {
  Table& t = table();
  const std::lock_guard<std::mutex> lock(t.mutex);
  return t.released;
}

void refusePowerAssertions(bool refuse) {
  Table& t = table();
  const std::lock_guard<std::mutex> lock(t.mutex);
  t.refuse = refuse;
}

}  // namespace standin
