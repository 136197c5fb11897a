#pragma once

#include "core/config/UpdaterConfig.h"
#include "transport/HIDDevice.h"

// A USB id is 1 to 0xFFFF. The loader sets an id that failed to convert to
// 0xFFFFFFFF so that no device is found; passed on, it would become -1, and
// the macOS matching leaves ids of 0 or less out of the match, so every HID
// device present would be opened and sent the start code. Decided here, once,
// before any backend is asked.
bool hasUsbIds(const UpdaterConfig& config);

// Opens `device` with the configured ids and time-out. 0, without asking the
// backend, when the ids are no USB ids; else what open returns.
int openConfiguredDevice(CHIDDevice& device, const UpdaterConfig& config);
