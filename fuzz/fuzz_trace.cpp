// Any bytes as a recording, played back through a whole Connect and Update
// of a small image, as `--device replay:FILE` plays what a user sent in. The
// reader must refuse the file or end it at a line, each time with a reason
// of its own; the replay must end, never wait longer than the program lets
// a call take, and say a difference only once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "core/image/ImageMaker.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/RunCommand.h"
#include "core/protocol/UpdateSequence.h"
#include "fuzz/NullWindow.h"
#include "tests/support/SmallConfig.h"
#include "transport/replay/ReplayHIDDevice.h"
#include "transport/replay/SessionTrace.h"

namespace {

// The small device of the command line's tests, loaded once, with its
// image of version 01.02.03: what the committed recordings were made with.
struct SmallDevice {
  UpdaterConfig config;
  CBinBuffer image;
  SmallDevice() {
    NullWindow log;
    if (!loadConfig(smallConfigDocument(), Platform::Windows, config, log)) abort();
    std::string error;
    if (!makeImage(config, {0x01, 0x02, 0x03}, image, error)) abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const SmallDevice device;
  Trace trace;
  std::string error;
  if (!parseTrace(std::string(reinterpret_cast<const char*>(data), size), trace, error)) {
    if (error.empty()) abort();
    return 0;
  }
  if ((trace.badLine != 0) == trace.badWhy.empty()) abort();

  UpdaterSession session(Platform::Windows);
  session.config = device.config;
  session.binBuffer = device.image;
  session.isVerifyed = true;
  const int timeoutMs = session.config.m_TimeoutTime;
  const int64_t longestWaitUs =
      (std::max(timeoutMs, lateReplyGraceMs(timeoutMs)) + CReplayHIDDevice::kReplaySlackMs) * int64_t{1000};
  int differences = 0;
  CReplayHIDDevice replay(
      trace, 1,
      [&](int64_t us) {
        if (us < 0 || us > longestWaitUs) abort();
      },
      [&](const std::string& line) {
        if (line.empty() || ++differences > 1) abort();
      },
      timeoutMs);
  NullWindow window;
  connectDevice(session, replay, window);
  beginUpdate(session);
  runUpdate(session, replay, window, [](int) {});
  if (session.isUpdating.load()) abort();
  replay.close();
  replay.ended(0, window.modals.empty() ? "" : window.modals.back());
  if (replay.hasDiverged() != (differences == 1)) abort();
  return 0;
}
