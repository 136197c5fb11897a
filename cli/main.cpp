#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Commands.h"
#include "Console.h"
#include "DeviceChoice.h"
#include "ExitCodes.h"
#include "HelpText.h"
#include "HIDDiagnostics.h"

namespace {

bool isLiveTerminal(const Console& console) {
  const char* term = std::getenv("TERM");
  return console.outputIsTerminal() && !(term && std::strcmp(term, "dumb") == 0);
}

}  // namespace

int main(int argc, char** argv) {
  const Console console;
  // Standard output is the updater's log; a backend's own diagnostic lines
  // must not mix into it.
  hidDiagnosticStream() = stderr;

  const ParseResult parsed = parseCommandLine(console.arguments(argc, argv), simFaultOptionCheck());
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
  TerminalWindow window(stdout, stderr, isLiveTerminal(console));
  return dispatchCommand(parsed.options, window);
}
