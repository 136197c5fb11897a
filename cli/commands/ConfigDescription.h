#pragma once

#include <string>
#include <vector>

#include "core/config/UpdaterConfig.h"

// The loaded configuration as readable lines for `updater-cli info`: the
// device, its ids, the image size, every section with its fields, the
// time-out and the number of attempts.
std::vector<std::string> describeConfig(const UpdaterConfig& config);

// The device's title, as the desktop programs show it in their window title.
std::string windowTitle(const UpdaterConfig& config);
