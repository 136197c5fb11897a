// simulate: simulated devices in a process of their own, reached over
// loopback by `--device tcp:PORT[,PORT...]`.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "cli/commands/Commands.h"
#include "cli/device/DeviceChoice.h"
#include "cli/device/WhyNotFound.h"
#include "cli/output/ExitCodes.h"
#include "cli/platform/SignalHold.h"
#include "cli/run/UpdaterSteps.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/sim/LoopbackServer.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimWait.h"

namespace {
constexpr int kIdleTimeouts = 3;

// One simulated device and the server that hosts it.
struct HostedDevice {
  HostedDevice(const UpdaterConfig& config, const SimFaults& faults)
      : device(simSettingsFor(config)), server(device, sleepingWait()) {
    device.setFaults(faults);
  }
  CSimDevice device;
  CLoopbackServer server;
};

// The servers a Ctrl-C stops. stop() only stores an atomic flag, so the
// signal handler may call it; the list is not changed while it is published.
std::atomic<const std::vector<CLoopbackServer*>*> servingNow{nullptr};

void stopServing() {
  if (const std::vector<CLoopbackServer*>* servers = servingNow.load()) {
    for (CLoopbackServer* server : *servers) server->stop();
  }
}

// While it lives, Ctrl-C and a request to end the program stop `servers`
// instead, so that the simulated devices end cleanly. The list is published
// before the handler comes and withdrawn after it has gone.
class StopServersOnSignal {
 public:
  explicit StopServersOnSignal(const std::vector<CLoopbackServer*>& servers) : published_(servers) {}

 private:
  struct Published {
    explicit Published(const std::vector<CLoopbackServer*>& servers) { servingNow = &servers; }
    ~Published() { servingNow = nullptr; }
  };
  Published published_;
  StopOnSignal hook_{stopServing};
};
}  // namespace

int runSimulate(const CliOptions& options, TerminalWindow& window) {
  UpdaterSession session(kCliPlatform);
  const int code = loadConfiguration(options, session, window, false);
  if (code != kExitSuccess) return code;

  std::vector<std::unique_ptr<HostedDevice>> hosted;
  for (int i = 0; i < options.listenCount; ++i) {
    hosted.push_back(std::make_unique<HostedDevice>(session.config, options.simFaults.at(static_cast<size_t>(i))));
    CLoopbackServer& server = hosted.back()->server;
    // A host waits at most the time-out for a reply and then sends again, so
    // a connection silent for several time-outs has been left behind.
    server.setIdleLimit(kIdleTimeouts * session.config.m_TimeoutTime);
    const int port = options.listenPort == 0 ? 0 : options.listenPort + i;
    if (!server.listen(static_cast<uint16_t>(port))) {
      window.printError("can't listen on 127.0.0.1:" + std::to_string(port) + " (port in use?)");
      return kExitSystem;
    }
  }

  std::vector<CLoopbackServer*> servers;
  for (const auto& one : hosted) servers.push_back(&one->server);
  StopServersOnSignal stopper(servers);
  for (const auto& one : hosted) {
    window.showLog("Simulated device " + idsText(one->device.vid(), one->device.pid()) + " listening on 127.0.0.1:" +
                   std::to_string(one->server.port()));
  }
  // Each device answers its host on a thread of its own, so that one
  // device's report time never delays another's.
  std::vector<std::thread> threads;
  for (size_t i = 1; i < hosted.size(); ++i) {
    threads.emplace_back([&server = hosted[i]->server] { server.serve(); });
  }
  hosted.front()->server.serve();
  for (CLoopbackServer* server : servers) server->stop();
  for (std::thread& thread : threads) thread.join();
  return kExitSuccess;
}
