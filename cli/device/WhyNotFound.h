#pragma once

#include <string>

#include "core/config/UpdaterConfig.h"
#include "transport/PlatformHID.h"

// The command line's own lines after the updater's, on standard error: why
// no device was found, and after a failed update what state the device is
// probably in and what to do next.

// "1234:5678": a vendor id and a product id as every line names them.
std::string idsText(unsigned vid, unsigned pid);

// One line for an open that found nothing.
std::string whyNotFoundLine(const HIDAbsence& absence, const UpdaterConfig& config);

// Where an update stopped, as far as the device is concerned.
enum class UpdateStop {
  Handshake,  // the start code was never accepted
  Erase,      // the erase code was not accepted
  Data,       // a data report ran out of attempts
  Version,    // the get version code failed: the image is written
  End,        // the end code failed: the image is written
};

// One line for an update that stopped at `stop`, `percent` of the image
// written.
std::string deviceStateLine(UpdateStop stop, int percent);
