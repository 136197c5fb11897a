// simulate: a simulated device in its own process, reached over loopback by
// `--device tcp:PORT`.
#include <csignal>
#include <cstdio>

#include "Commands.h"
#include "DeviceChoice.h"
#include "ExitCodes.h"
#include "LoopbackServer.h"
#include "SimWait.h"
#include "UpdaterSession.h"
#include "UpdaterSteps.h"

namespace {

// stop() only stores an atomic flag, so a signal handler may call it.
std::atomic<CLoopbackServer*> runningServer{nullptr};

extern "C" void stopServing(int) {
  if (CLoopbackServer* server = runningServer.load()) server->stop();
}

// Ctrl-C and kill end the device cleanly; restores the old handlers on exit.
class StopOnSignal {
 public:
  explicit StopOnSignal(CLoopbackServer& server) {
    runningServer = &server;
    struct sigaction action {};
    action.sa_handler = stopServing;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~StopOnSignal() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    runningServer = nullptr;
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

}  // namespace

int runSimulate(const CliOptions& options, TerminalWindow& window) {
  UpdaterSession session(Platform::Windows);
  const int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;
  SimFaults faults;
  std::string error;
  if (!simFaultsFrom(options.faultArgs, faults, error)) {
    window.printError(error);
    return kExitUsage;
  }
  CSimDevice device(simSettingsFor(session.config));
  device.setFaults(faults);
  CLoopbackServer server(device, sleepingWait());
  if (!server.listen(static_cast<uint16_t>(options.listenPort))) {
    window.printError("can't listen on 127.0.0.1:" + std::to_string(options.listenPort) +
                      " (port in use?)");
    return kExitSystem;
  }
  StopOnSignal stopper(server);
  char line[160];
  std::snprintf(line, sizeof line, "Simulated device %04x:%04x listening on 127.0.0.1:%u",
                device.vid(), device.pid(), static_cast<unsigned>(server.port()));
  window.showLog(line);
  server.serve();
  return kExitSuccess;
}
