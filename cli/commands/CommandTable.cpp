// The one table of commands: parsing, help, dispatch and the -q rule all
// read it, so that adding a command is one row and one run function.
#include <string>
#include <vector>

#include "cli/commands/Commands.h"
#include "cli/device/UdevRule.h"
#include "cli/output/ExitCodes.h"

namespace {

const char kImageHelp[] = "the firmware image file (*.bin)";

// Built at run time because the install command comes from a function. The reload and trigger
// commands are joined with && so that the second runs after the first succeeded.
std::string udevRuleFooter() {
  return "Prints a udev rule that gives the user logged in at the seat access to the configured\n"
         "device (uaccess tag). Install it with\n  " +
         udevInstallCommand() + "\n  " + kUdevReloadCommand + " && " + kUdevTriggerCommand;
}

// A row holds the command's name, its run function, the flags for what it takes, the name and help
// of its positional argument, a one-line summary and the long help. Both argument pointers are
// null for a command that takes none.
std::vector<CommandRow> makeTable() {
  std::vector<CommandRow> table;
  // The long help spells out exit code 12, the tenths and the Ctrl-C rule as plain text, so a
  // change to that behaviour has to be made here by hand.
  table.push_back({"flash", runFlash,
                   kTakesDevice | kTakesManyDevices | kTakesWait | kTakesJsonQuiet | kTakesVerbose | kTakesDebug |
                       kTakesNoPause | kTakesFaults | kTakesRecord,
                   "IMAGE", kImageHelp, "verify IMAGE, connect to the device and write it",
                   "Browse, Connect and Update in one go: loads and verifies IMAGE, switches the device\n"
                   "into upgrade mode, erases it, writes IMAGE, reads back the new version and ends the\n"
                   "upgrade. Stops at the first step that fails; a version read back that is not the\n"
                   "image's ends the run with exit code 12. On a terminal a progress line shows\n"
                   "the phase, percent, KiB/s, ETA and elapsed time; into a pipe a line at each tenth.\n"
                   "Ctrl-C is held back while the device is being written; before that it ends the run\n"
                   "at once, and nothing is written."});
  table.push_back({"verify", runVerify, kTakesJsonQuiet | kTakesDebug, "IMAGE", kImageHelp,
                   "load IMAGE and verify it against the configuration",
                   "Loads IMAGE and verifies its size, ids and checksums; writes nothing."});
  table.push_back({"connect", runConnect,
                   kTakesDevice | kTakesWait | kTakesJsonQuiet | kTakesVerbose | kTakesFaults | kTakesRecord, nullptr,
                   nullptr,
                   "switch the device into upgrade mode; show its version",
                   "Finds the device, switches it into upgrade mode and shows its current firmware version."});
  table.push_back({"info", runInfo, kTakesJsonQuiet | kDescribes, nullptr, nullptr, "show the configuration",
                   "Shows the configuration: the loader's messages, the device, its ids, the image size,\n"
                   "every section with its fields, the time-out and the attempts."});
  table.push_back({"list", runList, kTakesDevice | kTakesJsonQuiet | kTakesFaults | kDescribes, nullptr, nullptr,
                   "list the matching devices present",
                   "Lists the devices present whose vendor id and product id match."});
  table.push_back({"make-image", runMakeImage, kTakesImageVersion, "OUT",
                   "the file to write, - for standard output", "write an image that passes verification",
                   "Writes to OUT (- for standard output) an image that passes verification: every\n"
                   "16-byte block starts with its offset (4 bytes) followed by A5 5A ..., and every\n"
                   "section carries the ids, the version bytes and its checksum. OUT is never the\n"
                   "--config document: that is refused."});
  // The port range follows runSimulate, which adds the device's index to PORT: 5000 with a count
  // of 3 gives 5000 to 5002, while 0 stays 0 for each device.
  table.push_back({"simulate", runSimulate, kTakesListen | kTakesFaults | kShowsFaults, nullptr, nullptr,
                   "run a simulated device on a loopback port",
                   "Runs a simulated device on 127.0.0.1:PORT (0: any free port) until it is stopped with\n"
                   "Ctrl-C or kill; one line says where it listens. Connect to it with --device tcp:PORT.\n"
                   "It serves one host at a time. With --count N, N devices on PORT ... PORT+N-1 (with\n"
                   "0 each on a free port), one line each; --device tcp:PORT,PORT,... reaches them all."});
  // udevRuleFooter() returns a temporary string, so the row must keep its own copy of the long
  // help.
  table.push_back({"udev-rule", runUdevRule, 0, nullptr, nullptr,
                   "print a udev rule giving the logged-in user access", udevRuleFooter()});
  return table;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so pointers to its rows
// stay valid. Building it inside the function also avoids depending on the initialisation order of
// globals in other source files.
const std::vector<CommandRow>& commandTable() {
  static const std::vector<CommandRow> table = makeTable();
  return table;
}

// Compares the whole name, case included, and returns null when no row matches; callers have to
// test for that.
const CommandRow* findCommandRow(const std::string& name) {
  for (const CommandRow& row : commandTable()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

ParseResult parseCommandLine(const std::vector<std::string>& args) {
  return parseCommandLine(args, commandTable());
}

int dispatchCommand(const CliOptions& options, TerminalWindow& window) {
  const CommandRow* row = findCommandRow(options.command);
  // An unknown or empty command ends with the usage code, and nothing is run or printed here.
  return row ? row->run(options, window) : kExitUsage;
}
