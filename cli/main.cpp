#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Commands.h"
#include "DeviceChoice.h"
#include "ExitCodes.h"
#include "HelpText.h"

namespace {

bool isLiveTerminal() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`updater-cli flash x.bin | head`) must not end
  // the program halfway through writing the device.
  std::signal(SIGPIPE, SIG_IGN);

  const ParseResult parsed =
      parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), simFaultOptionCheck());
  if (!parsed.ok) {
    std::fprintf(stderr, "updater-cli: %s\n", parsed.error.c_str());
    return kExitUsage;
  }
  if (parsed.options.help) {
    const std::string text =
        parsed.options.command.empty() ? toolHelp() : commandHelp(parsed.options.command);
    std::fputs(text.c_str(), stdout);
    return kExitSuccess;
  }
  TerminalWindow window(stdout, stderr, isLiveTerminal());
  return dispatchCommand(parsed.options, window);
}
