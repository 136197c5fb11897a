#pragma once

#include <string>
#include <vector>

#include "transport/PlatformHID.h"

// Which of the devices present the user meant. Kept apart from any
// transport so that the same rules hold for hidraw, Windows, macOS and the
// simulated devices.

// What the user named on the command line; empty lists name nothing. A
// device is meant when its path is one of `paths` or its serial one of
// `serials`; when neither names anything, every device is.
struct DeviceFilter {
  std::vector<std::string> paths;
  std::vector<std::string> serials;

  bool empty() const { return paths.empty() && serials.empty(); }
};

struct DeviceSelection {
  enum class Outcome {
    Chosen,       // `chosen` holds the devices meant
    NonePresent,  // no device with the ids is present at all
    NoneMatch,    // devices are present, but none is the one named
    Ambiguous,    // several are meant and only one may be
  };
  Outcome outcome = Outcome::NonePresent;
  std::vector<HIDDeviceInfo> chosen;
  // Ambiguous: the devices meant; NoneMatch: every device present.
  std::vector<HIDDeviceInfo> candidates;
};

// Picks from `present` what `filter` names. With `allowMany` every device
// meant is chosen; without it more than one is Ambiguous.
DeviceSelection selectDevices(const std::vector<HIDDeviceInfo>& present, const DeviceFilter& filter,
                              bool allowMany);

// The lines that refuse a selection that is not Chosen (after the program's
// name on standard error): what was found and how to choose. Empty for
// Chosen and NonePresent, which the updater's own lines describe.
std::vector<std::string> selectionComplaint(const DeviceSelection& selection, const DeviceFilter& filter);
