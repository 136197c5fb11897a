#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "cli/output/UpdatePhase.h"
#include "transport/HIDDevice.h"

// What the update is doing, as the reports it sends tell (the phase and
// the attempt at the report now being sent), published where a reader
// on another thread finds them: the object belongs to whoever outlives the
// device (the front-end's record of the device), so that it can be read
// at any moment, also while the device object is being destroyed.
class UpdateWatch {
 public:
  UpdatePhase phase() const { return m_Phase.load(); }
  int attempt() const { return m_iAttempt.load(); }

 private:
  friend class CWatchedDevice;
  std::atomic<UpdatePhase> m_Phase{UpdatePhase::None};
  std::atomic<int> m_iAttempt{0};
};

// Passes every call to another device and watches the reports go by.
// send and recv run on the device's thread; phase() and attempt() may be
// read from any thread while they run, roundTripsUs() once they are done.
class CWatchedDevice : public CHIDDevice {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CWatchedDevice(CHIDDevice& device) : m_Device(device), m_Watch(m_OwnWatch) {}
  // Publishes the phase and the attempt into `watch`, which must outlive
  // the sends.
  CWatchedDevice(CHIDDevice& device, UpdateWatch& watch) : m_Device(device), m_Watch(watch) {}

  int open(int vid, int pid, int timeoutMs) override { return m_Device.open(vid, pid, timeoutMs); }
  int send(const unsigned char* report, int len) override;
  int recv(unsigned char* buffer, int len) override;
  int discardPending(int waitMs) override { return m_Device.discardPending(waitMs); }
  void close() override { m_Device.close(); }

  // Told on the device's thread each time the phase changes.
  void setPhaseListener(std::function<void(UpdatePhase)> listener) { m_OnPhase = std::move(listener); }

  UpdatePhase phase() const { return m_Watch.phase(); }
  // 1 for the first time a report is sent, 2 when the same report is sent
  // again, and so on.
  int attempt() const { return m_Watch.attempt(); }
  const UpdateWatch& watch() const { return m_Watch; }
  // Microseconds from each report sent to the reply read for it; kept
  // only while timing is on (the default). Off, a report costs no clock
  // read and no entry: a run that shows no timing takes none.
  void timeRoundTrips(bool on) { m_bTimeRoundTrips = on; }
  const std::vector<int64_t>& roundTripsUs() const { return m_RoundTrips; }

 private:
  CHIDDevice& m_Device;
  UpdateWatch m_OwnWatch;
  UpdateWatch& m_Watch;
  bool m_bErased = false;  // the start code and the get version code are the same bytes
  std::array<unsigned char, kReportSize> m_LastReport{};
  int m_iLastLength = 0;
  Clock::time_point m_SentAt{};
  bool m_bAwaitingReply = false;
  bool m_bTimeRoundTrips = true;
  std::vector<int64_t> m_RoundTrips;
  std::function<void(UpdatePhase)> m_OnPhase;
};
