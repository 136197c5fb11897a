#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/UpdateSequence.h"
#include "core/protocol/UpdaterSession.h"
#include "tests/support/RecordingWindow.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimFaults.h"
#include "transport/sim/SimHIDDevice.h"

// A small device and its image, with the updater's state around them: two
// sections (80 and 8 blocks, so the counter wraps at a block count of 64),
// version 01.02 in the device's flash and 03.1C in the image.
struct ProtocolRig {
  static constexpr int kVid = 0x5A3C, kPid = 0x7C21, kTimeout = 1000, kAttempts = 3;

  static UpdaterConfig config() {
    UpdaterConfig config;
    config.m_ScriptVersion = "3.4";
    config.m_DeviceName = "Test Device";
    config.m_iVID = kVid;
    config.m_iPID = kPid;
    config.m_iBlockCount = 64;
    config.m_BinSize = 0x580;
    config.m_TimeoutTime = kTimeout;
    config.m_ErrorReTryCount = kAttempts;
    BinSection first;
    first.binStartAddr = 0x000;
    first.size = 0x500;
    first.mcuStartAddr = 0x8000;
    first.verAddr = 0x4F4;
    first.verLen = 1;
    BinSection second;
    second.binStartAddr = 0x500;
    second.size = 0x080;
    second.mcuStartAddr = 0xA000;
    second.verAddr = 0x575;
    second.verLen = 1;
    config.m_BinSection = {first, second};
    return config;
  }

  static std::vector<uint8_t> image(size_t size = 0x580) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    if (size > 0x4F4) bytes[0x4F4] = 0x03;
    if (size > 0x575) bytes[0x575] = 0x1C;
    return bytes;
  }

  explicit ProtocolRig(Platform platform, const UpdaterConfig& withConfig = config(),
                       const std::vector<uint8_t>& withImage = image())
      : session(platform),
        model(simSettingsFor(withConfig)),
        device(model, platform == Platform::Windows ? SimFlavour::Windows : SimFlavour::Mac,
               [this](int ms) { deviceWaits.push_back(ms); }) {
    session.config = withConfig;
    session.binBuffer = CBinBuffer(withImage.data(), static_cast<int32_t>(withImage.size()));
    session.isVerifyed = true;
    imageBytes = withImage;
    const uint8_t oldFirst = 0x01, oldSecond = 0x02;
    model.writeFlash(0x8000 + 0x4F4, &oldFirst, 1);
    model.writeFlash(0xA000 + 0x75, &oldSecond, 1);
  }

  void setFaults(const std::vector<std::string>& args) {
    SimFaults faults;
    std::string error;
    ASSERT_TRUE(parseSimFaults(args, 0, faults, error)) << error;
    model.setFaults(faults);
  }

  // The flash bytes of one section, to compare with the image.
  std::vector<uint8_t> flashOf(const BinSection& section) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(section.size));
    EXPECT_TRUE(model.readFlash(static_cast<uint32_t>(section.mcuStartAddr), bytes.data(),
                                static_cast<uint32_t>(section.size)));
    return bytes;
  }
  std::vector<uint8_t> imageOf(const BinSection& section) const {
    return std::vector<uint8_t>(imageBytes.begin() + section.binStartAddr,
                                imageBytes.begin() + section.binStartAddr + section.size);
  }

  UpdaterSession session;
  CSimDevice model;
  std::vector<int> deviceWaits;  // written by whichever thread uses the device
  CSimHIDDevice device;
  RecordingWindow window;
  std::vector<uint8_t> imageBytes;
};

// Passes every call through to another device and keeps the reports sent.
class SentReports : public CHIDDevice {
 public:
  explicit SentReports(CHIDDevice& inner) : inner_(inner) {}
  int open(int vid, int pid, int timeoutMs) override { return inner_.open(vid, pid, timeoutMs); }
  int send(const unsigned char* report, int len) override {
    sent.emplace_back(report, report + len);
    return inner_.send(report, len);
  }
  int recv(unsigned char* buffer, int len) override { return inner_.recv(buffer, len); }
  int discardPending(int waitMs) override { return inner_.discardPending(waitMs); }
  void close() override { inner_.close(); }

  // The data reports only.
  std::vector<std::vector<uint8_t>> data() const {
    std::vector<std::vector<uint8_t>> reports;
    for (const auto& report : sent) {
      if (report.size() > 2 && report[2] == 0xC2) reports.push_back(report);
    }
    return reports;
  }

  std::vector<std::vector<uint8_t>> sent;

 private:
  CHIDDevice& inner_;
};

// What the user-interface side saw once the worker had cleared isUpdating.
struct WorkerOutcome {
  bool succeeded = false;
  bool sessionSucceeded = false;  // what the session told the front-end
  std::string msgContext;
  std::string badgeText;
  std::vector<int> pauses;
};

// Runs the update as the front-ends do: beginUpdate on this thread, the
// worker on its own; this thread reads the worker's reports as soon as it sees
// the flag cleared, as the timer does, and only then joins.
inline WorkerOutcome runWorker(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window) {
  WorkerOutcome outcome;
  std::vector<int> pauses;
  bool succeeded = false;
  beginUpdate(session);
  std::thread worker([&] {
    succeeded = runUpdate(session, device, window, [&](int ms) { pauses.push_back(ms); });
  });
  while (session.isUpdating.load()) std::this_thread::yield();
  outcome.sessionSucceeded = session.updateSucceeded;
  outcome.msgContext = session.msgContext;
  outcome.badgeText = session.badgeText;
  worker.join();
  outcome.succeeded = succeeded;
  outcome.pauses = pauses;
  return outcome;
}
