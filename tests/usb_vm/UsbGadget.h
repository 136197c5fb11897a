#pragma once

#include <string>

// What the host sees of the gadget before any report: its descriptors.
struct GadgetIdentity {
  unsigned vid = 0;
  unsigned pid = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

// One USB HID gadget made through configfs (/sys/kernel/config/usb_gadget):
// a device with one configuration holding one HID function with a
// vendor-defined report descriptor of one 32-byte input and one 32-byte
// output report, no report IDs.
//
// The object owns the configfs tree from create() on: the destructor unplugs
// the gadget and removes every directory and link it made, so that the next
// gadget of the same name can be made in the same boot. Needs root, the
// configfs mount and the usb_f_hid and libcomposite modules.
class CUsbGadget {
 public:
  CUsbGadget() = default;
  ~CUsbGadget();
  CUsbGadget(const CUsbGadget&) = delete;
  CUsbGadget& operator=(const CUsbGadget&) = delete;

  // Makes the tree under the gadget directory `name`. False, with `error`
  // set, when a step fails; what was made so far is removed again.
  bool create(const std::string& name, const GadgetIdentity& identity, std::string& error);

  // Binds the gadget to the USB device controller `udc` (for example
  // "dummy_udc.0"): the host sees the device arrive. Returns once the
  // gadget's own node exists (see node()), or false after 5 s without it.
  bool plug(const std::string& udc, std::string& error);
  // Unbinds it: the host sees the device leave. Nothing when not plugged.
  void unplug();
  // Changes the product id the host will see at the next plug; configfs
  // takes it only while unplugged.
  bool setProductId(unsigned pid, std::string& error);
  bool plugged() const { return !udc_.empty(); }

  // The gadget side's character device, /dev/hidgN: output reports are read
  // from it, input reports written to it. It exists only while plugged.
  const std::string& node() const { return node_; }

 private:
  void destroy();

  std::string dir_;  // the gadget's configfs directory; empty before create()
  std::string node_;
  std::string udc_;
};

// The first USB device controller in /sys/class/udc by name, or empty.
std::string firstUdc();
