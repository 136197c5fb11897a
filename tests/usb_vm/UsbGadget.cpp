#include "tests/usb_vm/UsbGadget.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

const char* const kGadgetRoot = "/sys/kernel/config/usb_gadget/";

// Vendor page 0xFF00; one input and one output report of 32 bytes, no report
// IDs, so that usbhid strips nothing and adds nothing on either side.
const unsigned char kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x02,        //   Usage (2)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x20,        //   Report Count (32)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x03,        //   Usage (3)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x20,        //   Report Count (32)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

bool writeAttribute(const std::string& path, const std::string& value, std::string& error) {
  std::ofstream out(path, std::ios::binary);
  out << value;
  out.flush();
  if (out) return true;
  error = "can't write " + path + ": " + std::strerror(errno);
  return false;
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
  return text;
}

bool makeDir(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  error = "can't make " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::string firstUdc() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/sys/class/udc")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.front();
}

CUsbGadget::~CUsbGadget() { destroy(); }

bool CUsbGadget::create(const std::string& name, const GadgetIdentity& identity,
                        std::string& error) {
  destroy();
  if (!makeDir(kGadgetRoot + name, error)) return false;
  dir_ = kGadgetRoot + name;
  const std::string function = dir_ + "/functions/hid.usb0";
  const bool made =
      writeAttribute(dir_ + "/idVendor", hex4(identity.vid), error) &&
      writeAttribute(dir_ + "/idProduct", hex4(identity.pid), error) &&
      writeAttribute(dir_ + "/bcdDevice", "0x0100", error) &&
      writeAttribute(dir_ + "/bcdUSB", "0x0200", error) &&
      makeDir(dir_ + "/strings/0x409", error) &&
      writeAttribute(dir_ + "/strings/0x409/manufacturer", identity.manufacturer, error) &&
      writeAttribute(dir_ + "/strings/0x409/product", identity.product, error) &&
      writeAttribute(dir_ + "/strings/0x409/serialnumber", identity.serial, error) &&
      makeDir(dir_ + "/configs/c.1", error) &&
      writeAttribute(dir_ + "/configs/c.1/MaxPower", "100", error) &&
      makeDir(function, error) &&
      writeAttribute(function + "/protocol", "0", error) &&
      writeAttribute(function + "/subclass", "0", error) &&
      writeAttribute(function + "/report_length", "32", error) &&
      writeAttribute(function + "/report_desc",
                     std::string(reinterpret_cast<const char*>(kReportDescriptor),
                                 sizeof kReportDescriptor),
                     error);
  if (made && symlink(function.c_str(), (dir_ + "/configs/c.1/hid.usb0").c_str()) != 0) {
    error = "can't link the function into the configuration: " + std::string(std::strerror(errno));
  } else if (made) {
    // "MAJOR:MINOR"; the kernel names the node after the minor number.
    std::ifstream dev(function + "/dev");
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (dev >> major >> colon >> minor && colon == ':') {
      node_ = "/dev/hidg" + std::to_string(minor);
      return true;
    }
    error = "can't read " + function + "/dev";
  }
  destroy();
  return false;
}

bool CUsbGadget::plug(const std::string& udc, std::string& error) {
  if (dir_.empty()) {
    error = "no gadget made";
    return false;
  }
  if (!writeAttribute(dir_ + "/UDC", udc, error)) return false;
  udc_ = udc;
  // devtmpfs makes the node while the function binds; give it a moment.
  for (int waited = 0; waited < 5000; waited += 10) {
    if (access(node_.c_str(), R_OK | W_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error = node_ + " did not appear after plugging into " + udc;
  return false;
}

void CUsbGadget::unplug() {
  if (udc_.empty()) return;
  std::string ignored;
  writeAttribute(dir_ + "/UDC", "\n", ignored);
  udc_.clear();
}

bool CUsbGadget::setProductId(unsigned pid, std::string& error) {
  if (dir_.empty() || !udc_.empty()) {
    error = "the product id changes only on a gadget made and unplugged";
    return false;
  }
  return writeAttribute(dir_ + "/idProduct", hex4(pid), error);
}

void CUsbGadget::destroy() {
  if (dir_.empty()) return;
  unplug();
  // configfs wants the tree taken down in the reverse order of its making;
  // steps that were never made fail harmlessly.
  unlink((dir_ + "/configs/c.1/hid.usb0").c_str());
  rmdir((dir_ + "/configs/c.1").c_str());
  rmdir((dir_ + "/functions/hid.usb0").c_str());
  rmdir((dir_ + "/strings/0x409").c_str());
  rmdir(dir_.c_str());
  dir_.clear();
  node_.clear();
}
