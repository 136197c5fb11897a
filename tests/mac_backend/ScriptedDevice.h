/*
 * Gives a test a simulated HID device that keeps a copy of each output report and replies through
 * a callback or, without one, with an echo. A report enters through setReport, which stores its
 * bytes, type and id under one mutex and then lets the answer send an input report back. The
 * accessors copy their vector under that mutex, so a test can look while another thread writes.
 */
#pragma once

#include <AppleStandins/SimulatedHID.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A HID device whose answers the test decides. It records every output
// report; `answer` (set before the device is plugged in) runs for each one,
// on the writer's thread, and by default sends the same bytes back.
class ScriptedDevice : public standin::SimulatedHIDDevice {
 public:
  using Answer = std::function<bool(ScriptedDevice& self, const Bytes& report)>;

  ScriptedDevice(int vendorID, int productID, Answer answer = nullptr)
      : ScriptedDevice(idsOf(vendorID, productID), std::move(answer)) {}
  explicit ScriptedDevice(const standin::HIDIdentity& ids, Answer answer = nullptr)
      : standin::SimulatedHIDDevice(ids), answer_(std::move(answer)) {}

  static std::shared_ptr<ScriptedDevice> plugged(int vendorID, int productID, Answer answer = nullptr) {
    return plugged(idsOf(vendorID, productID), std::move(answer));
  }
  static std::shared_ptr<ScriptedDevice> plugged(const standin::HIDIdentity& ids, Answer answer = nullptr) {
    auto device = std::make_shared<ScriptedDevice>(ids, std::move(answer));
    standin::plugDevice(device);
    return device;
  }

  bool setReport(IOHIDReportType type, uint32_t reportID, const uint8_t* data, size_t length) override {
    Bytes report(data, data + length);
    {
      // The lock ends before the answer runs: the mutex is not recursive, so an answer that calls
      // received() on its device would deadlock. The three vectors grow together, so one index
      // means the same report in each.
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(report);
      types_.push_back(type);
      reportIDs_.push_back(reportID);
    }
    if (!answer_) {
      send(report);
      return true;
    }
    return answer_(*this, report);
  }

  void send(const Bytes& report) { sendInputReport(report.data(), report.size()); }

  std::vector<Bytes> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<IOHIDReportType> types() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
  }
  std::vector<uint32_t> reportIDs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reportIDs_;
  }

  static standin::HIDIdentity idsOf(int vendorID, int productID) {
    standin::HIDIdentity ids;
    ids.vendorID = vendorID;
    ids.productID = productID;
    return ids;
  }

 private:
  // Const, so setReport reads it without the mutex.
  const Answer answer_;
  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
  std::vector<IOHIDReportType> types_;
  std::vector<uint32_t> reportIDs_;
};

// Bytes 1, 2, 3, ... so that a cut or shifted copy shows.
inline Bytes countingBytes(size_t length, uint8_t first = 1) {
  Bytes bytes(length);
  // The value wraps after 255: with first = 1, index 255 holds 0 and index 256 holds 1 again.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}
