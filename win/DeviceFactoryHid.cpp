/*
 * Supplies the dialog's device factory from the Windows HID backend.
 */
#include "DeviceFactory.h"

#include "WinHIDDevice.h"

std::unique_ptr<CHIDDevice> createDevice() { return createWinHIDDevice(); }
