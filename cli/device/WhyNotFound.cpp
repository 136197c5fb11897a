#include "cli/device/WhyNotFound.h"

#include <cstdio>

#include "cli/device/UdevRule.h"

std::string idsText(unsigned vid, unsigned pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%04x", vid, pid);
  return text;
}

std::string whyNotFoundLine(const HIDAbsence& absence, const UpdaterConfig& config) {
  const std::string wanted = idsText(config.m_iVID, config.m_iPID);
  const std::string device = describeHIDDevice(absence.device);
  switch (absence.kind) {
    case HIDAbsence::Kind::Absent:
      return "no device " + wanted +
             " is connected: connect it by USB (to update it, hold MODE while switching it on)";
    case HIDAbsence::Kind::NotOpenable:
      // hidraw nodes belong to root until a udev rule hands them to the
      // user at the seat.
      if (absence.device.path.rfind("/dev/", 0) == 0) {
        return "the device is there (" + device +
               ") but this user may not open it; allow it once with: " + udevInstallCommand() + " && " +
               kUdevReloadCommand + " && " + kUdevTriggerCommand;
      }
      // macOS lets a program read input devices only once the user has
      // allowed it, and the permission goes to the terminal it runs in.
      if (absence.device.path.rfind("IOService:", 0) == 0) {
        return "the device is there (" + device +
               ") but macOS does not let this program open it; allow the terminal it runs in under "
               "System Settings \xE2\x86\x92 Privacy & Security \xE2\x86\x92 Input Monitoring, then start it again";
      }
      return "the device is there (" + device + ") but this user may not open it";
    case HIDAbsence::Kind::Busy:
      return "the device is there (" + device +
             ") but in use by another program: close that one and try again";
    case HIDAbsence::Kind::NotListening: {
      // A loopback device runs only while `updater-cli simulate` does.
      const std::string port = absence.device.path.substr(absence.device.path.find(':') + 1);
      return "nothing listens on 127.0.0.1 port " + port +
             ": start a simulated device there with updater-cli simulate --listen " + port;
    }
    case HIDAbsence::Kind::OtherProduct:
      return "a device of this vendor is there with other ids (" + device + ", not " + wanted +
             "): it is probably not in upgrade mode; switch it off, hold MODE and switch it on";
  }
  return "";
}
