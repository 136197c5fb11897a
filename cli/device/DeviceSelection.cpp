/*
 * Decides which of the listed devices the user meant, and words the refusal when that isn't
 * settled. selectDevices filters the list and sets an outcome along with the devices that belong
 * to it; selectionComplaint later turns that outcome into lines, using the same filter. No device
 * is opened and no state is kept between calls.
 */
#include "cli/device/DeviceSelection.h"

#include <algorithm>

namespace {

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Each --path and each --serial names a device of its own: together they
// name every device that either names.
bool meant(const HIDDeviceInfo& device, const DeviceFilter& filter) {
  if (filter.empty()) return true;
  return contains(filter.paths, device.path) || contains(filter.serials, device.serial);
}

// The filter as the user would type it, paths first: path a and serial 7 give "--path a --serial
// 7".
std::string named(const DeviceFilter& filter) {
  std::string text;
  for (const std::string& path : filter.paths) text += (text.empty() ? "" : " ") + std::string("--path ") + path;
  for (const std::string& serial : filter.serials) {
    text += (text.empty() ? "" : " ") + std::string("--serial ") + serial;
  }
  return text;
}

}  // namespace

DeviceSelection selectDevices(const std::vector<HIDDeviceInfo>& present, const DeviceFilter& filter,
                              bool allowMany) {
  DeviceSelection selection;
  // The outcome is still NonePresent by default. Returning before the filter is applied keeps
  // "nothing there" apart from "nothing that matches".
  if (present.empty()) return selection;
  std::vector<HIDDeviceInfo> meantDevices;
  for (const HIDDeviceInfo& device : present) {
    if (meant(device, filter)) meantDevices.push_back(device);
  }
  // Reached only with a filter, since an empty one matches every device. All the devices present
  // become candidates, so the user can see what could have been named.
  if (meantDevices.empty()) {
    selection.outcome = DeviceSelection::Outcome::NoneMatch;
    selection.candidates = present;
  } else if (meantDevices.size() > 1 && !allowMany) {
    selection.outcome = DeviceSelection::Outcome::Ambiguous;
    selection.candidates = meantDevices;
  } else {
    // One device, or several with allowMany; `chosen` is never empty here and keeps the order of
    // `present`, so callers may take its front.
    selection.outcome = DeviceSelection::Outcome::Chosen;
    selection.chosen = meantDevices;
  }
  return selection;
}

std::vector<std::string> selectionComplaint(const DeviceSelection& selection, const DeviceFilter& filter) {
  std::vector<std::string> lines;
  switch (selection.outcome) {
    case DeviceSelection::Outcome::Chosen:
    case DeviceSelection::Outcome::NonePresent:
      return lines;
    case DeviceSelection::Outcome::NoneMatch:
      lines.push_back("no device present matches " + named(filter) + "; present:");
      break;
    case DeviceSelection::Outcome::Ambiguous:
      lines.push_back(std::to_string(selection.candidates.size()) +
                      " devices match; choose one with --path PATH or --serial SERIAL:");
      break;
  }
  // Both refusals end their first line with a colon and share this list of candidates.
  for (const HIDDeviceInfo& device : selection.candidates) lines.push_back("  " + describeHIDDevice(device));
  return lines;
}
