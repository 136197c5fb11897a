// A whole Connect and Update against a device whose every answer comes from
// the fuzzer: send results, silence, late replies, disappearance, reply
// lengths, statuses and payload bytes. The update must end, clear isUpdating,
// never read outside the image, never read a reply as the answer to a report
// it does not answer, and report success only when the device really
// accepted the erase code, every block, the get version code and the end
// code.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/NullWindow.h"
#include "transport/HIDDevice.h"

namespace {

constexpr uint8_t kAccept[] = {0, 0xF1, 0xF2, 0xF3, 0xF4};  // by command code - 0xC0

class FuzzDevice : public CHIDDevice {
 public:
  FuzzDevice(FuzzInput& in, Platform platform) : in_(in), platform_(platform) {}

  int open(int, int, int) override {
    close();
    open_ = in_.remaining() == 0 || in_.range8(0, 15) != 0;
    gone_ = false;
    return open_ ? 1 : 0;
  }
  int send(const unsigned char* report, int len) override {
    if (!open_ || gone_ || len != kReportSize) return -1;
    // A late reply the host did not wait for arrives while it sends.
    if (late_.pending) {
      queue_.push_back(late_);
      late_.pending = false;
    }
    std::memcpy(last_.data(), report, kReportSize);
    ++sent_;
    pendingReply_ = true;
    int mode = in_.remaining() ? in_.range8(0, 31) : 31;
    if (mode == 0) return -1;
    if (mode == 1) {
      gone_ = true;
      return -1;
    }
    return len;
  }
  int recv(unsigned char* buffer, int len) override {
    if (len <= 0) return 0;
    if (!open_ || gone_) return platform_ == Platform::Mac ? -1 : 0;
    if (!queue_.empty()) {
      const Reply late = queue_.front();
      queue_.pop_front();
      return deliver(late, buffer, len);
    }
    if (!pendingReply_) return 0;
    pendingReply_ = false;
    int mode = in_.remaining() ? in_.range8(0, 15) : 15;
    if (mode == 0) return 0;  // silence: the time-out ran out
    if (mode == 1) {
      gone_ = true;
      return platform_ == Platform::Mac ? -1 : 0;
    }
    Reply reply;
    reply.answers = sent_;
    reply.bytes[0] = 0x55;
    reply.bytes[1] = 0x49;
    const uint8_t command = last_[2];
    const uint8_t accept = (command >= 0xC1 && command <= 0xC4) ? kAccept[command - 0xC0] : 0;
    if (mode == 2) {
      reply.bytes[2] = static_cast<uint8_t>(accept - 0x10);  // refuse
    } else if (mode == 3) {
      reply.bytes[2] = in_.u8();
      reply.bytes[3] = in_.u8();
    } else if (mode == 4) {
      std::vector<uint8_t> raw = in_.bytes(kReportSize);
      if (!raw.empty()) std::memcpy(reply.bytes.data(), raw.data(), raw.size());
    } else if (mode == 5) {
      reply.bytes[2] = accept;
      reply.length = in_.range8(1, kReportSize);
    } else {
      reply.bytes[2] = accept;
      for (int i = 3; i < kReportSize && in_.remaining(); ++i) reply.bytes[i] = in_.u8();
      if (mode < 12) reply.bytes[3] = 0;
      if (mode == 6) {
        // The reply comes after the time-out, yet within the host's wait
        // for a late one.
        late_ = reply;
        late_.pending = true;
        return 0;
      }
    }
    return deliver(reply, buffer, len);
  }
  int discardPending(int waitMs) override {
    if (!open_ || gone_) return -1;
    int dropped = static_cast<int>(queue_.size());
    queue_.clear();
    if (dropped == 0 && waitMs > 0 && late_.pending) {
      late_.pending = false;
      dropped = 1;
    }
    return dropped;
  }
  void close() override {
    open_ = false;
    late_.pending = false;
    queue_.clear();
  }

  int acceptedData = 0;
  bool eraseAccepted = false, versionAccepted = false, lastWasEndAccepted = false;

 private:
  struct Reply {
    std::array<uint8_t, kReportSize> bytes{};
    long answers = 0;  // the report it answers, counted from the first sent
    int length = kReportSize;
    bool pending = false;
  };

  int deliver(const Reply& reply, unsigned char* buffer, int len) {
    // Nothing in a reply names its report: a host that reads the answer to
    // an earlier report here pairs it with the wrong one.
    if (reply.answers != sent_) abort();
    int n = reply.length < len ? reply.length : len;
    std::array<uint8_t, kReportSize> seen{};  // what the host's zeroed buffer ends up holding
    std::memcpy(seen.data(), reply.bytes.data(), static_cast<size_t>(n));
    noteReply(seen);
    std::memcpy(buffer, reply.bytes.data(), static_cast<size_t>(n));
    return n;
  }

  // Tracks what a correct host may count as accepted, by the same rules.
  void noteReply(const std::array<uint8_t, kReportSize>& r) {
    const uint8_t command = last_[2];
    const bool fourByteRule =
        platform_ == Platform::Windows && (command == 0xC1 || command == 0xC2 || command == 0xC3);
    const bool accepted = r[0] == 0x55 && r[1] == 0x49 && command >= 0xC1 && command <= 0xC4 &&
                          r[2] == kAccept[command - 0xC0] && (!fourByteRule || r[3] == 0);
    lastWasEndAccepted = accepted && command == 0xC3;
    if (!accepted) return;
    if (command == 0xC1) eraseAccepted = true;
    if (command == 0xC2) ++acceptedData;
    if (command == 0xC4) versionAccepted = true;
  }

  FuzzInput& in_;
  Platform platform_;
  std::array<uint8_t, kReportSize> last_{};
  bool open_ = false, gone_ = false, pendingReply_ = false;
  long sent_ = 0;
  Reply late_;               // on its way, past the time-out
  std::deque<Reply> queue_;  // arrived, not yet read
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: platform u8, blockCount u8, attempts u8, image size u16,
  // sections u8, per section binStartAddr u16, size u16, mcuStartAddr u32,
  // verLen u8; the image bytes; then the device's script (see FuzzDevice).
  FuzzInput in(data, size);
  const Platform platform = in.u8() % 2 ? Platform::Mac : Platform::Windows;
  UpdaterSession session(platform);
  UpdaterConfig& config = session.config;
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  config.m_iBlockCount = static_cast<uint32_t>(in.range8(0, 70));
  config.m_ErrorReTryCount = in.range8(2, 4);
  config.m_TimeoutTime = 1000;
  const int32_t imageSize = 1 + in.u16() % 1024;
  const int sections = in.range8(1, 3);
  long expectedBlocks = 0;
  int verTotal = 0;
  for (int i = 0; i < sections; ++i) {
    BinSection s;
    s.binStartAddr = in.u16() % imageSize;
    s.size = in.u16() % 301;
    s.mcuStartAddr = in.i32();
    s.verLen = in.range8(0, 29 - verTotal < 4 ? 29 - verTotal : 4);
    verTotal += s.verLen;
    expectedBlocks += (s.size + 15) / 16;
    config.m_BinSection.push_back(s);
  }
  config.m_BinSize = static_cast<uint32_t>(imageSize);
  std::vector<uint8_t> bytes = in.bytes(static_cast<size_t>(imageSize));
  bytes.resize(static_cast<size_t>(imageSize), 0xA5);
  session.binBuffer = CBinBuffer(bytes.data(), imageSize);
  session.isVerifyed = true;

  FuzzDevice device(in, platform);
  NullWindow window;
  if (!connectDevice(session, device, window) && platform == Platform::Windows) {
    // A user would Connect again before Update is enabled, with a new open.
    device.open(static_cast<int>(config.m_iVID), static_cast<int>(config.m_iPID), config.m_TimeoutTime);
  }

  beginUpdate(session);
  if (!session.isUpdating.load()) abort();
  const bool ok = runUpdate(session, device, window, [](int) {});
  if (session.isUpdating.load()) abort();

  if (std::getenv("FUZZ_VERBOSE")) {  // to read a crashing input's run
    for (const std::string& line : window.lines) std::fprintf(stderr, "%s\n", line.c_str());
  }
  bool completeLine = false;
  bool mismatchLine = false;
  for (const std::string& line : window.lines) {
    if (line.rfind("Update complete. New version is ", 0) == 0) completeLine = true;
    if (line.rfind("Update written, but the device reports version ", 0) == 0) mismatchLine = true;
  }
  if (ok != completeLine) abort();
  // Another version than the image's is said only after an accepted end,
  // and an accepted end is either a success or that.
  if (mismatchLine && (ok || !session.endAccepted.load() || !session.versionDiffers)) abort();
  if (session.endAccepted.load() && !ok && !mismatchLine) abort();
  if (ok) {
    if (!device.eraseAccepted || !device.versionAccepted || !device.lastWasEndAccepted) abort();
    if (device.acceptedData != expectedBlocks) abort();
  }
  return 0;
}
