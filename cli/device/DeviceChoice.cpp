#include "cli/device/DeviceChoice.h"

#include "cli/output/ExitCodes.h"
#include "cli/device/WhyNotFound.h"

int DeviceChoice::setUp(const CliOptions& options, const UpdaterConfig& config, std::string& error) {
  filter_.paths = options.paths;
  filter_.serials = options.serials;
  if (source_) return kExitSuccess;
  int code = kExitSuccess;
  source_ = makeDeviceSource(options, config, error, code, diverged_);
  return code;
}

int DeviceChoice::choose(const UpdaterConfig& config, std::vector<std::string>& complaint) {
  std::string path;
  if (!filter_.empty() || !source_->single()) {
    const DeviceSelection selection = selectDevices(source_->present(config), filter_, false);
    switch (selection.outcome) {
      case DeviceSelection::Outcome::Chosen:
        // Without --path or --serial the one device present is whichever
        // open() finds, as in the desktop programs.
        if (!filter_.empty()) path = selection.chosen.front().path;
        chosen_ = selection.chosen.front();
        hasChosen_ = true;
        break;
      case DeviceSelection::Outcome::NonePresent:
        if (!filter_.paths.empty()) path = filter_.paths.front();
        break;
      case DeviceSelection::Outcome::NoneMatch: {
        // The device named may be there and yet not be had (busy with
        // another host): that says more than the list of the others.
        const HIDAbsence absence = source_->whyAbsent(config);
        const bool named = absence.kind != HIDAbsence::Kind::Absent &&
                           selectDevices({absence.device}, filter_, false).outcome ==
                               DeviceSelection::Outcome::Chosen;
        complaint = named ? std::vector<std::string>{whyNotFoundLine(absence, config)}
                          : selectionComplaint(selection, filter_);
        return kExitNoDevice;
      }
      case DeviceSelection::Outcome::Ambiguous:
        complaint = selectionComplaint(selection, filter_);
        return kExitAmbiguous;
    }
  }
  // The one port of --device tcp:P is the device meant, though the open
  // takes whichever device is there: the result names it once it is found.
  const std::vector<std::string> named = source_->named();
  if (!hasChosen_ && filter_.empty() && named.size() == 1) chosen_ = source_->infoAt(config, named.front());
  chosenPath_ = path;
  return kExitSuccess;
}

std::vector<HIDDeviceInfo> DeviceChoice::listPresent(const UpdaterConfig& config) {
  const DeviceSelection selection = selectDevices(source_->present(config), filter_, true);
  return selection.chosen;
}

