// What Asyncify costs the core: whole updates of the built-in layout against
// the in-process simulated device, timed. Built twice, with and without
// Asyncify; with it, the pause before the final message waits through the
// browser's event loop as in the page, so every function that may be on the
// stack at a wait is instrumented as it is there.
//   node web_update_loop_asyncify.js [ROUNDS]   (or _plain)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef UPDATER_LOOP_ASYNCIFY
#include <emscripten.h>
#endif

#include "core/config/ConfigLoader.h"
#include "core/image/ImageMaker.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimHIDDevice.h"

namespace {

class QuietWindow : public IUpdaterWindow {
 public:
  void showLog(const std::string&) override {}
  void messageBox(const std::string& text) override { last = text; }
  void alert(const std::string&, const std::string&) override {}
  void systemLog(const std::string&) override {}
  void setUpdateEnabled(bool) override {}
  void setPathText(const std::string&) override {}
  void setProgressPos(int) override {}
  std::string last;
};

void pause(int) {
#ifdef UPDATER_LOOP_ASYNCIFY
  emscripten_sleep(0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  UpdaterSession session(Platform::Windows);
  QuietWindow window;
  if (!loadConfig(builtinConfigDocument(), Platform::Windows, session.config, window)) return 1;
  std::string error;
  if (!makeImage(session.config, {}, session.binBuffer, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  session.isVerifyed = true;
  const auto start = std::chrono::steady_clock::now();
  long reports = 0;
  for (int round = 0; round < rounds; ++round) {
    CSimDevice device(simSettingsFor(session.config));
    CSimHIDDevice hid(device, SimFlavour::Mac, noWait());
    if (!connectDevice(session, hid, window)) return 1;
    beginUpdate(session);
    if (!runUpdate(session, hid, window, pause)) {
      std::fprintf(stderr, "update failed: %s\n", window.last.c_str());
      return 1;
    }
    reports += device.reportsReceived();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d updates, %ld reports, %.1f ms, %.2f us a report\n", rounds, reports, ms,
              1000.0 * ms / static_cast<double>(reports));
  return 0;
}
