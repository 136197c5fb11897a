// Runs on Linux: hosts a simulated device on a free port of 127.0.0.1,
// writes the port as one line, and serves until it is killed.
#include <cstdio>

#include "tests/win/LinuxHostedDevice.h"
#include "transport/sim/LoopbackServer.h"
#include "transport/sim/SimDevice.h"

int main() {
  SimDeviceSettings settings;
  settings.vid = kLinuxDeviceVid;
  settings.pid = kLinuxDevicePid;
  settings.flashSize = 0x100;
  CSimDevice device(settings);
  CLoopbackServer server(device, noWait());
  if (!server.listen(0)) {
    std::fprintf(stderr, "can't listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  server.serve();
  return 0;
}
