#include "transport/linux/HidrawDevice.h"

#include <fcntl.h>
#include <hidapi.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// hidapi keeps process-wide state (the udev context, error texts) from its
// first call until hid_exit; this owns it for the life of the program.
class HidLibrary {
 public:
  static void use() { static HidLibrary library; }

 private:
  HidLibrary() { hid_init(); }
  ~HidLibrary() { hid_exit(); }
};

struct EnumerationDeleter {
  void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using Enumeration = std::unique_ptr<hid_device_info, EnumerationDeleter>;

bool isUsbId(int id) { return id >= 0 && id <= 0xFFFF; }

// hidapi reads a vendor or product id of 0 as "any"; the contract matches
// ids exactly, so the list is filtered again.
Enumeration enumerate(int vid, int pid) {
  HidLibrary::use();
  return Enumeration(hid_enumerate(static_cast<unsigned short>(vid), static_cast<unsigned short>(pid)));
}

bool matches(const hid_device_info& info, int vid, int pid) {
  return info.vendor_id == vid && info.product_id == pid && info.path != nullptr;
}

std::string utf8(const wchar_t* text) {
  std::string result;
  for (; text && *text; ++text) {
    const auto c = static_cast<uint32_t>(*text);
    if (c < 0x80) {
      result += static_cast<char>(c);
    } else if (c < 0x800) {
      result += static_cast<char>(0xC0 | (c >> 6));
      result += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      result += static_cast<char>(0xE0 | (c >> 12));
      result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      result += static_cast<char>(0xF0 | (c >> 18));
      result += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return result;
}

// Another updater (or any program that keeps the same rule) holding the
// node's advisory lock: hidraw itself lets every opener write, and two
// writers interleave their reports into one loader.
constexpr int kNodeHeld = -2;

// The node's exclusive lock, on a descriptor of its own that stays open as
// long as the device does; -1 when the node does not open here (hidapi then
// meets the same refusal and says so), kNodeHeld when someone else has it.
int lockNode(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int error = errno;
  ::close(fd);
  return error == EWOULDBLOCK ? kNodeHeld : -1;
}

}  // namespace

void CHidrawDevice::Closer::operator()(hid_device_* device) const { hid_close(device); }

CHidrawDevice::~CHidrawDevice() { close(); }

int CHidrawDevice::open(int vid, int pid, int timeoutMs) {
  close();
  m_iTimeout = timeoutMs;
  if (!isUsbId(vid) || !isUsbId(pid)) return 0;
  Enumeration list = enumerate(vid, pid);
  for (const hid_device_info* info = list.get(); info; info = info->next) {
    if (!matches(*info, vid, pid)) continue;
    if (!m_OnlyPath.empty() && m_OnlyPath != info->path) continue;
    const int lock = lockNode(info->path);
    if (lock == kNodeHeld) continue;
    m_pDevice.reset(hid_open_path(info->path));
    if (m_pDevice) {
      m_iLock = lock;
      return 1;
    }
    if (lock >= 0) ::close(lock);
  }
  return 0;
}

int CHidrawDevice::send(const unsigned char* report, int len) {
  if (!m_pDevice || !report || len <= 0) return -1;
  // hidraw takes the report ID as the first byte of every write.
  m_Framed.assign(static_cast<size_t>(len) + 1, 0);
  std::memcpy(m_Framed.data() + 1, report, static_cast<size_t>(len));
  return hid_write(m_pDevice.get(), m_Framed.data(), m_Framed.size()) < 0 ? -1 : len;
}

int CHidrawDevice::recv(unsigned char* buffer, int len) {
  if (!buffer || len <= 0) return 0;
  if (!m_pDevice) return -1;
  m_Scratch.resize(static_cast<size_t>(len));
  // A negative time-out would make hidapi wait for ever.
  const int got = hid_read_timeout(m_pDevice.get(), m_Scratch.data(), m_Scratch.size(),
                                   std::max(m_iTimeout, 0));
  if (got < 0) return -1;
  const int stored = std::min(got, len);
  std::memcpy(buffer, m_Scratch.data(), static_cast<size_t>(stored));
  return stored;
}

int CHidrawDevice::discardPending(int waitMs) {
  if (!m_pDevice) return -1;
  // hidraw keeps a queue per open file; a read of time-out 0 takes from it
  // without sleeping.
  unsigned char report[64];
  int dropped = 0;
  while (dropped < kDiscardLimit) {
    const int got = hid_read_timeout(m_pDevice.get(), report, sizeof report, 0);
    if (got < 0) return -1;
    if (got == 0) break;
    ++dropped;
  }
  if (dropped > 0 || waitMs <= 0) return dropped;
  const int got = hid_read_timeout(m_pDevice.get(), report, sizeof report, waitMs);
  if (got < 0) return -1;
  return got > 0 ? 1 : 0;
}

void CHidrawDevice::close() {
  m_pDevice.reset();
  if (m_iLock >= 0) ::close(m_iLock);
  m_iLock = -1;
}

namespace {

HIDDeviceInfo describe(const hid_device_info& info) {
  HIDDeviceInfo device;
  device.path = info.path;
  device.vid = info.vendor_id;
  device.pid = info.product_id;
  device.product = utf8(info.product_string);
  device.serial = utf8(info.serial_number);
  return device;
}

}  // namespace

std::vector<HIDDeviceInfo> listHidDevices(int vid, int pid) {
  std::vector<HIDDeviceInfo> devices;
  if (!isUsbId(vid) || !isUsbId(pid)) return devices;
  Enumeration list = enumerate(vid, pid);
  for (const hid_device_info* info = list.get(); info; info = info->next) {
    if (matches(*info, vid, pid)) devices.push_back(describe(*info));
  }
  return devices;
}

HIDAbsence explainHidAbsence(int vid, int pid) {
  HIDAbsence absence;
  if (!isUsbId(vid) || !isUsbId(pid)) return absence;
  const std::vector<HIDDeviceInfo> present = listHidDevices(vid, pid);
  if (!present.empty()) {
    absence.device = present.front();
    // The node itself says why: its mode refuses this user, or another
    // program holds it (its lock, or the kernel for someone else).
    const int fd = ::open(absence.device.path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    absence.kind = fd < 0 && (error == EACCES || error == EPERM) ? HIDAbsence::Kind::NotOpenable
                                                                  : HIDAbsence::Kind::Busy;
    return absence;
  }
  // hidapi reads product id 0 as "any": every HID device of the vendor.
  Enumeration vendor = enumerate(vid, 0);
  for (const hid_device_info* info = vendor.get(); info; info = info->next) {
    if (info->vendor_id != vid || info->product_id == pid || info->path == nullptr) continue;
    absence.kind = HIDAbsence::Kind::OtherProduct;
    absence.device = describe(*info);
    return absence;
  }
  return absence;
}
