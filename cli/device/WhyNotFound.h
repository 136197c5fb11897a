#pragma once

#include <string>

#include "core/config/UpdaterConfig.h"
#include "transport/PlatformHID.h"

// The command line's own line after an open that found nothing, on
// standard error: why no device was found.

// "1234:5678": a vendor id and a product id as every line names them.
std::string idsText(unsigned vid, unsigned pid);

// One line for an open that found nothing.
std::string whyNotFoundLine(const HIDAbsence& absence, const UpdaterConfig& config);
