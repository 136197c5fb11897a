#pragma once

#include "transport/win/WinHandle.h"

// Opens the first present HID interface, in the system's enumeration order,
// whose vendor id and product id are vid and pid, that opens for overlapped
// reading and writing and whose HID capabilities can be read. Returns an
// empty owner when there is none. The ids compare as integers, so values
// outside 0 to 65535 never match.
CWinHandle openFirstHidDevice(int vid, int pid);
