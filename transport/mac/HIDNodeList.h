#pragma once

#include <IOKit/hid/IOHIDDevice.h>

#include <cstdint>

// The devices one CMacHIDDevice opened, each with the input reports received
// from it and not yet read. Every field is touched only on the thread that
// opened the object, from its calls and from the callbacks its run loop runs.

// An input report, as much of it as a record holds.
struct HIDReport {
  static constexpr int kMaxLength = 64;

  HIDReport* next = nullptr;
  int32_t length = 0;
  uint8_t data[kMaxLength] = {};
};

struct HIDNode {
  IOHIDDeviceRef device = nullptr;  // retained; null once the node was closed
  int32_t open = 0;                 // 1 while usable; 0 after close or removal
  uint8_t reportBuffer[HIDReport::kMaxLength] = {};  // the platform writes each input report here
  HIDReport* firstReport = nullptr;                  // oldest first
  HIDReport* lastReport = nullptr;
  HIDNode* prev = nullptr;
  HIDNode* next = nullptr;

  // Queues the first min(length, 64) bytes of a report. False when no record
  // could be had; the report is then lost.
  bool queueReport(const uint8_t* report, int32_t length);
  // Moves the oldest queued report into `buffer`, at most `len` bytes, and
  // frees its record. Returns the number of bytes stored, or -1 when the
  // queue is empty (the buffer is then untouched).
  int takeReport(unsigned char* buffer, int len);
  void freeReports();
};

class HIDNodeList {
 public:
  HIDNodeList() = default;
  ~HIDNodeList() { clear(); }
  HIDNodeList(const HIDNodeList&) = delete;
  HIDNodeList& operator=(const HIDNodeList&) = delete;

  HIDNode* first() const { return first_; }
  int count() const;
  void append(HIDNode* node);
  HIDNode* find(IOHIDDeviceRef device) const;
  // Releases every node's device and frees every node with its reports.
  void clear();

  // Stops a node's device from calling back, closes it and drops the node's
  // reference. Nothing happens to a node without a device.
  static void releaseDevice(HIDNode& node);

 private:
  HIDNode* first_ = nullptr;
  HIDNode* last_ = nullptr;
};
