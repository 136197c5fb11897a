/*
 * Finds HID devices by walking the interfaces present in Windows. forEachHidInterface hands each
 * device path to a callback, and the opening, listing and explaining functions differ only in what
 * their callback does and when it ends the walk. Opening and listing share the same tests,
 * openForTransfer and then matches, so the list agrees with what can be opened. explainHidAbsence
 * first opens without access rights, to learn the ids of devices that refuse a transfer handle.
 */
#include "transport/win/HidDeviceSearch.h"

#include <windows.h>

#include <setupapi.h>

#include <cstdlib>
#include <memory>
#include <string>

// mingw-w64's HID headers do not declare C linkage themselves. hidsdi.h
// brings hidusage.h and hidpi.h in the order they need.
extern "C" {
#include <hidsdi.h>
}

namespace {

// HDEVINFO is a plain void pointer, so unique_ptr can own the set and release it on every way out
// of the walk.
struct DeviceInfoSetCloser {
  void operator()(void* set) const { SetupDiDestroyDeviceInfoList(static_cast<HDEVINFO>(set)); }
};
using DeviceInfoSet = std::unique_ptr<void, DeviceInfoSetCloser>;

// The record comes from calloc, so it must go back through free and not delete.
struct DetailFree {
  void operator()(SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail) const { std::free(detail); }
};
using InterfaceDetail = std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_W, DetailFree>;

struct PreparsedDataFree {
  void operator()(_HIDP_PREPARSED_DATA* data) const { HidD_FreePreparsedData(data); }
};
using PreparsedData = std::unique_ptr<_HIDP_PREPARSED_DATA, PreparsedDataFree>;

// The device path of one interface of the set; false when it cannot be read,
// which ends the search.
bool interfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* item, InterfaceDetail* detail) {
  DWORD size = 0;
  // Called without a buffer just to learn the size, which makes it fail by design. Its result is
  // therefore ignored; if no size was stored, the 0 is caught below.
  SetupDiGetDeviceInterfaceDetailW(set, item, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
  // The record ends in a path of variable length, so it is allocated by byte count and not as a
  // plain object.
  detail->reset(static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(std::calloc(1, size)));
  if (!*detail) return false;
  // The API wants the size of the fixed part here, not of the whole record.
  (*detail)->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, item, detail->get(), size, nullptr, nullptr))
    return false;
  return true;
}

bool matches(HANDLE device, int vid, int pid) {
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  if (!HidD_GetAttributes(device, &attributes)) return false;
  if (attributes.VendorID != vid || attributes.ProductID != pid) return false;
  PHIDP_PREPARSED_DATA raw = nullptr;
  if (!HidD_GetPreparsedData(device, &raw)) return false;
  // Owned before the capabilities are read, so the data is freed whether or not that succeeds. The
  // capabilities themselves are not used; being readable is the test.
  PreparsedData preparsed(raw);
  HIDP_CAPS caps{};
  return HidP_GetCaps(preparsed.get(), &caps) == HIDP_STATUS_SUCCESS;
}

// Calls `visit` with the device path of each present HID interface, in the
// system's enumeration order, until it returns true.
template <typename Visit>
void forEachHidInterface(Visit visit) {
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  HDEVINFO raw = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // The failure value is not null, so it has to be tested before the owner takes the set.
  if (raw == INVALID_HANDLE_VALUE) return;
  DeviceInfoSet set(raw);

  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof(item);
    if (!SetupDiEnumDeviceInterfaces(raw, nullptr, &hidClass, index, &item)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    InterfaceDetail detail;
    if (!interfaceDetail(raw, &item, &detail)) break;
    // The path lives in detail, which is freed at the end of this round; a visitor must copy what
    // it wants to keep.
    if (visit(detail->DevicePath)) return;
  }
}

CWinHandle openForTransfer(const wchar_t* path) {
  // Overlapped mode is what COverlappedTransfer needs of its handle. Sharing both ways lets the
  // open succeed beside other handles that also share.
  return CWinHandle(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

// No access rights: enough to read the attributes of a device that another
// program holds or that refuses this user its reports.
CWinHandle openForQuery(const wchar_t* path) {
  return CWinHandle(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
}

std::string utf8(const wchar_t* text) {
  // The length -1 makes the size include the terminating null: "hid" gives 4. A size of 1 is an
  // empty text and 0 a failure, and both become "".
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], size, nullptr, nullptr);
  // Cuts off the converted null. Left in, it would count as a character and no path would equal
  // onlyPath.
  result.resize(static_cast<size_t>(size - 1));
  return result;
}

HIDDeviceInfo describe(HANDLE device, const wchar_t* path) {
  HIDDeviceInfo info;
  info.path = utf8(path);
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  if (HidD_GetAttributes(device, &attributes)) {
    info.vid = attributes.VendorID;
    info.pid = attributes.ProductID;
  }
  // The HID class library caps these strings at 126 characters.
  wchar_t text[128] = {};
  // The size is in bytes and leaves out the last element, which stays 0, so the text is terminated
  // even when the buffer is filled. A device without the string leaves the field as it was.
  if (HidD_GetProductString(device, text, sizeof text - sizeof text[0])) info.product = utf8(text);
  wchar_t serial[128] = {};
  if (HidD_GetSerialNumberString(device, serial, sizeof serial - sizeof serial[0])) info.serial = utf8(serial);
  return info;
}

}  // namespace

CWinHandle openFirstHidDevice(int vid, int pid, const std::string& onlyPath) {
  CWinHandle found;
  forEachHidInterface([&](const wchar_t* path) {
    // Compared before opening, so other devices are not touched. The match is exact, and paths
    // from listHidDevices fit because they went through the same conversion.
    if (!onlyPath.empty() && utf8(path) != onlyPath) return false;
    CWinHandle device = openForTransfer(path);
    if (!device.valid() || !matches(device.get(), vid, pid)) return false;
    // Moved out because device closes its handle when the callback returns.
    found = std::move(device);
    return true;
  });
  return found;
}

std::vector<HIDDeviceInfo> listHidDevices(int vid, int pid) {
  std::vector<HIDDeviceInfo> devices;
  forEachHidInterface([&](const wchar_t* path) {
    CWinHandle device = openForTransfer(path);
    if (device.valid() && matches(device.get(), vid, pid)) devices.push_back(describe(device.get(), path));
    // Never ends the walk, so all matches are collected; each handle is closed again before the
    // next interface.
    return false;
  });
  return devices;
}

HIDAbsence explainHidAbsence(int vid, int pid) {
  HIDAbsence absence;
  forEachHidInterface([&](const wchar_t* path) {
    CWinHandle query = openForQuery(path);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (!query.valid() || !HidD_GetAttributes(query.get(), &attributes)) return false;
    if (attributes.VendorID != vid) return false;
    if (attributes.ProductID != pid) {
      // Keeps the first other product of this vendor, but the walk goes on: an interface with the
      // exact ids found later replaces this answer.
      if (absence.kind == HIDAbsence::Kind::Absent) {
        absence.kind = HIDAbsence::Kind::OtherProduct;
        absence.device = describe(query.get(), path);
      }
      return false;
    }
    // The error is read even if the open succeeds, so it is reset first and fetched before any
    // other call can change it.
    SetLastError(ERROR_SUCCESS);
    const CWinHandle device = openForTransfer(path);
    const DWORD error = GetLastError();
    // An interface that opens explains nothing, so the search moves on to the next one.
    if (device.valid()) return false;
    // Only a denied access counts as NotOpenable; every other error, such as a sharing violation,
    // is reported as Busy.
    absence.kind = error == ERROR_ACCESS_DENIED ? HIDAbsence::Kind::NotOpenable : HIDAbsence::Kind::Busy;
    absence.device = describe(query.get(), path);
    return true;
  });
  return absence;
}

bool flushHidQueue(HANDLE device) { return HidD_FlushQueue(device) != FALSE; }
