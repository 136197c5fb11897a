/*
 * Finds the command's name in a fixed table and returns the exit code of the function listed
 * there. A name without an entry gives kExitUsage, so a new command needs a row here too.
 */
#include "cli/commands/Commands.h"
#include "cli/output/ExitCodes.h"

int dispatchCommand(const CliOptions& options, TerminalWindow& window) {
  struct Entry {
    const char* name;
    int (*run)(const CliOptions&, TerminalWindow&);
  };
  // runFlash and runConnect are overloaded; the type of `run` picks the versions with two
  // parameters.
  static const Entry kEntries[] = {
      {"flash", runFlash},     {"verify", runVerify},         {"connect", runConnect},
      {"info", runInfo},       {"list", runList},             {"make-image", runMakeImage},
      {"simulate", runSimulate}, {"udev-rule", runUdevRule}};
  for (const Entry& entry : kEntries) {
    if (options.command == entry.name) return entry.run(options, window);
  }
  return kExitUsage;
}
