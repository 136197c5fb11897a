// simulate: a simulated device in its own process, reached over loopback by
// `--device tcp:PORT`.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/DeviceChoice.h"
#include "cli/ExitCodes.h"
#include "cli/SignalHold.h"
#include "cli/UpdaterSteps.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/sim/LoopbackServer.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimWait.h"

namespace {
constexpr int kIdleTimeouts = 3;
}

int runSimulate(const CliOptions& options, TerminalWindow& window) {
  UpdaterSession session(Platform::Windows);
  const int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;
  SimFaults faults;
  std::string error;
  if (!parseSimFaults(options.faultArgs, 0, faults, error)) {
    window.printError(error);
    return kExitUsage;
  }
  CSimDevice device(simSettingsFor(session.config));
  device.setFaults(faults);
  CLoopbackServer server(device, sleepingWait());
  // A host waits at most the time-out for a reply and then sends again, so
  // a connection silent for several time-outs has been left behind.
  server.setIdleLimit(kIdleTimeouts * session.config.m_TimeoutTime);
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
