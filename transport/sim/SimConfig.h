#pragma once

#include "core/config/UpdaterConfig.h"
#include "transport/sim/SimDevice.h"

// The simulated device for a configuration: its ids, a flash that spans every
// block of every section (up to the end of the address space), and the flash addresses of the version bytes (a
// section's verAddr maps into the flash through binStartAddr ->
// mcuStartAddr). The device model itself knows no configuration; this is the
// one place that reads one for it.
SimDeviceSettings simSettingsFor(const UpdaterConfig& config);
