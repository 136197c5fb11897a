/*
 * Keeps opened devices in a doubly linked list, each node with its own first-in, first-out queue
 * of input reports. Reports are copied into heap records as they arrive and freed as they are
 * read. The list owns its nodes, so an appended node must come from new, and clear() releases the
 * device, then the reports, then the node.
 */
#include "transport/mac/HIDNodeList.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/hid/IOHIDKeys.h>

#include <algorithm>
#include <cstring>
#include <new>

bool HIDNode::queueReport(const uint8_t* report, int32_t length) {
  HIDReport* record = new (std::nothrow) HIDReport;
  if (record == nullptr) return false;
  // Caps only the upper end: 100 becomes 64, but a negative length must not get here.
  record->length = std::min(length, static_cast<int32_t>(HIDReport::kMaxLength));
  std::memcpy(record->data, report, static_cast<size_t>(record->length));
  if (firstReport == nullptr || lastReport == nullptr) {
    firstReport = record;
  } else {
    lastReport->next = record;
  }
  lastReport = record;
  return true;
}

int HIDNode::takeReport(unsigned char* buffer, int len) {
  HIDReport* record = firstReport;
  if (record == nullptr) return -1;
  // A short buffer cuts the report: with 64 bytes queued and len 8, 8 are copied and the other 56
  // go with the record.
  const int count = std::min(record->length, static_cast<int32_t>(len));
  std::memcpy(buffer, record->data, static_cast<size_t>(count));
  firstReport = record->next;
  // Keeps both ends null together when the queue is empty.
  if (firstReport == nullptr) lastReport = nullptr;
  delete record;
  return count;
}

void HIDNode::freeReports() {
  while (firstReport != nullptr) {
    HIDReport* next = firstReport->next;
    delete firstReport;
    firstReport = next;
  }
  lastReport = nullptr;
}

int HIDNodeList::count() const {
  int n = 0;
  for (const HIDNode* node = first_; node != nullptr; node = node->next) ++n;
  return n;
}

void HIDNodeList::append(HIDNode* node) {
  node->prev = last_;
  node->next = nullptr;
  if (last_ != nullptr) {
    last_->next = node;
  } else {
    first_ = node;
  }
  last_ = node;
}

HIDNode* HIDNodeList::find(IOHIDDeviceRef device) const {
  for (HIDNode* node = first_; node != nullptr; node = node->next) {
    if (node->device == device) return node;
  }
  return nullptr;
}

void HIDNodeList::clear() {
  while (first_ != nullptr) {
    HIDNode* next = first_->next;
    // Must precede the deletes, because the device's report callback holds this node and its
    // buffer.
    releaseDevice(*first_);
    first_->freeReports();
    delete first_;
    first_ = next;
  }
  last_ = nullptr;
}

// A removed device is released here too, so that it can never call back into
// a node that is about to be freed.
void HIDNodeList::releaseDevice(HIDNode& node) {
  if (node.device == nullptr) return;
  // Acts on the calling thread's run loop, so it must be the one the device was scheduled on.
  IOHIDDeviceUnscheduleFromRunLoop(node.device, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  IOHIDDeviceClose(node.device, kIOHIDOptionsTypeNone);
  CFRelease(node.device);
  // Makes a second release do nothing, as when clear() follows a close.
  node.device = nullptr;
}
