#include "transport/win/HidDeviceSearch.h"

#include <windows.h>

#include <setupapi.h>

#include <cstdlib>
#include <memory>

// mingw-w64's HID headers do not declare C linkage themselves. hidsdi.h
// brings hidusage.h and hidpi.h in the order they need.
extern "C" {
#include <hidsdi.h>
}

namespace {

struct DeviceInfoSetCloser {
  void operator()(void* set) const { SetupDiDestroyDeviceInfoList(static_cast<HDEVINFO>(set)); }
};
using DeviceInfoSet = std::unique_ptr<void, DeviceInfoSetCloser>;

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
  SetupDiGetDeviceInterfaceDetailW(set, item, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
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
  PreparsedData preparsed(raw);
  HIDP_CAPS caps{};
  return HidP_GetCaps(preparsed.get(), &caps) == HIDP_STATUS_SUCCESS;
}

}  // namespace

CWinHandle openFirstHidDevice(int vid, int pid) {
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  HDEVINFO raw = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (raw == INVALID_HANDLE_VALUE) return CWinHandle();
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
    CWinHandle device(CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
    if (device.valid() && matches(device.get(), vid, pid)) return device;
  }
  return CWinHandle();
}
