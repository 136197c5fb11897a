#pragma once

#include <string>
#include <vector>

#include "transport/PlatformHID.h"
#include "transport/win/WinHandle.h"

// Opens the first present HID interface, in the system's enumeration order,
// whose vendor id and product id are vid and pid, that opens for overlapped
// reading and writing and whose HID capabilities can be read; with
// `onlyPath`, only the interface of that device path (UTF-8). Returns an
// empty owner when there is none. The ids compare as integers, so values
// outside 0 to 65535 never match.
CWinHandle openFirstHidDevice(int vid, int pid, const std::string& onlyPath = "");

// Every interface that openFirstHidDevice could open, with its device path,
// product and serial number.
std::vector<HIDDeviceInfo> listHidDevices(int vid, int pid);

// Why openFirstHidDevice found nothing (PlatformHID.h): an interface with
// the ids that opens for queries but not for transfers is held by another
// program (sharing) or refused (access).
HIDAbsence explainHidAbsence(int vid, int pid);

// Drops every input report the HID class driver has queued for `device`,
// in one call. False when the handle refuses it (it is no HID device).
bool flushHidQueue(HANDLE device);
