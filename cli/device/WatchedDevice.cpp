/*
 * Reads the phase of an update from the third byte of each report and counts repeats, then passes
 * the report on. Phase and attempt are published before the device sends, so a reader sees them
 * during a slow send.
 */
#include "cli/device/WatchedDevice.h"

#include <algorithm>
#include <cstring>

#include "core/protocol/Packets.h"

int CWatchedDevice::send(const unsigned char* report, int len) {
  if (report != nullptr && len > 2) {
    UpdatePhase phase = m_Watch.m_Phase.load();
    switch (report[2]) {
      // Only an erase sent earlier through this object tells the two meanings apart.
      case code::kStart: phase = m_bErased ? UpdatePhase::Version : UpdatePhase::Connect; break;
      case code::kErase:
        phase = UpdatePhase::Erase;
        m_bErased = true;
        break;
      case code::kData: phase = UpdatePhase::Writing; break;
      case code::kEnd: phase = UpdatePhase::End; break;
      default: break;
    }
    const int kept = std::min(len, kReportSize);
    const bool again = kept == m_iLastLength && std::memcmp(m_LastReport.data(), report, static_cast<size_t>(kept)) == 0;
    std::memcpy(m_LastReport.data(), report, static_cast<size_t>(kept));
    m_iLastLength = kept;
    // The same report three times running gives 1, 2, 3; a different one starts again at 1.
    m_Watch.m_iAttempt = again ? m_Watch.m_iAttempt.load() + 1 : 1;
    if (m_Watch.m_Phase.exchange(phase) != phase && m_OnPhase) m_OnPhase(phase);
  }
  const int sent = m_Device.send(report, len);
  // A failed send also clears this, so a later reply is not timed from an older send.
  m_bAwaitingReply = sent > 0 && m_bTimeRoundTrips;
  if (m_bAwaitingReply) m_SentAt = Clock::now();
  return sent;
}

int CWatchedDevice::recv(unsigned char* buffer, int len) {
  const int got = m_Device.recv(buffer, len);
  if (got > 0 && m_bAwaitingReply) {
    m_RoundTrips.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_SentAt).count());
    m_bAwaitingReply = false;
  }
  return got;
}
