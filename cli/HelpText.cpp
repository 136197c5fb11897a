/*
 * Holds the text printed for --help, put together from string pieces. The pieces shared by several
 * texts are constants; toolHelp() and commandHelp() join them with the words that belong to one
 * text alone. Nothing is derived from the parser's tables in CliOptions.cpp, so an option added to
 * or taken from a command there must be changed here by hand as well. Every shared piece ends with
 * a line break, which lets the next one follow directly.
 */
#include "cli/HelpText.h"

namespace {

// Part of every text, since every command's rule permits --config. Descriptions of plain options
// start in column 19, which new lines should keep.
const char kConfigOption[] =
    "  --config FILE   use this UpdaterInfo document instead of the built-in one\n";

// Goes with the kDevice bit: flash, connect and list. The words hid, sim and tcp: are the ones
// applyValue() compares, so a new kind of device needs a change in both places.
const char kDeviceOption[] =
    "  --device KIND   hid (default): the device on USB, through the platform's HID\n"
    "                  transport; sim: a simulated device in this process;\n"
    "                  tcp:PORT: a simulated device run by `updater-cli simulate`\n";

// Goes with the kFaults bit: flash, connect, list and simulate. The first three accept these
// options only together with --device sim, while simulate takes them as they are. The text opens
// with a heading of its own, so callers put a blank line before it.
const char kFaultOptions[] =
    "Fault options of the simulated device (CMD is start, erase, data, version or\n"
    "end; :N limits a fault to the next N reports of CMD, else it applies to all):\n"
    "  --refuse CMD[:N]           answer with the command's refuse status\n"
    "  --silent CMD[:N]           do not answer\n"
    "  --other-status CMD[:N]     answer with another command's accept status\n"
    "  --nonzero-offset3 CMD[:N]  carry the command out, but put 07 at offset 3\n"
    "  --late CMD[:N]             carry the command out, but answer after the\n"
    "                             host's time-out (see --late-ms)\n"
    "  --vanish-after K           go away after answering K reports\n"
    "  --report-time-ms T         take T milliseconds to answer each report\n"
    "  --late-ms T                a late answer takes T milliseconds (default:\n"
    "                             half the time-out, at most 500 ms, after it)\n";

// The numbers are typed out and not taken from cli/ExitCodes.h, so a changed or new code has to be
// entered here too. Only toolHelp() shows them.
const char kExitCodes[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  internal error (the update worker could not be started)\n"
    "  2  bad usage: unknown command or option, missing or malformed argument\n"
    "  3  configuration error: --config unreadable or refused\n"
    "  4  image refused: missing, unreadable, not a file, or failed verification\n"
    "  5  device not found\n"
    "  6  handshake failed: the device did not enter upgrade mode\n"
    "  7  update failed: a command of the update ran out of attempts\n"
    "  8  an output file or a listening port could not be used\n";

}  // namespace

std::string toolHelp() {
  // Adjacent literals become one literal before the + is applied. The first run needs std::string
  // around it because two character arrays can't be added.
  return std::string(
             "Usage: updater-cli COMMAND [OPTIONS]\n"
             "Writes a firmware image into the flash of the configured USB HID device.\n"
             "\n"
             "Commands:\n"
             "  flash IMAGE      verify IMAGE, connect to the device and write it\n"
             "  verify IMAGE     load IMAGE and verify it against the configuration\n"
             "  connect          switch the device into upgrade mode; show its version\n"
             "  info             show the configuration\n"
             "  list             list the matching devices present\n"
             "  make-image OUT   write an image that passes verification\n"
             "  simulate         run a simulated device on a loopback port\n"
             "  udev-rule        print a udev rule giving the logged-in user access\n"
             "\n"
             "Every command takes:\n") +
         kConfigOption +
         "  -h, --help      show help; `updater-cli COMMAND --help` for one command\n"
         "\n"
         "The updater's log goes to standard output, its messages to standard error.\n"
         "\n" +
         kExitCodes;
}

// Compares the name with each command in turn. parseCommandLine() lets only known commands
// through; an empty name, from --help alone, would match none and get the general text at the end.
std::string commandHelp(const std::string& command) {
  if (command == "flash") {
    return std::string(
               "Usage: updater-cli flash IMAGE [--device KIND] [--debug] [--no-pause]\n"
               "Browse, Connect and Update in one go: loads and verifies IMAGE, switches the\n"
               "device into upgrade mode, erases it, writes IMAGE, reads back the new version\n"
               "and ends the upgrade. Stops at the first step that fails. On a terminal a\n"
               "progress line shows percent, elapsed time and blocks per second. Ctrl-C is\n"
               "held back while the device is being written.\n"
               "\n") +
           kConfigOption + kDeviceOption +
           "  --debug         also log the image's version bytes when it is verified\n"
           "  --no-pause      skip the 3-second wait before the success message\n"
           "\n" +
           kFaultOptions;
  }
  // No device and no fault options here: the rule for verify permits only --config and --debug,
  // and the parser refuses the rest as unknown.
  if (command == "verify") {
    return std::string(
               "Usage: updater-cli verify IMAGE [--debug]\n"
               "Loads IMAGE and verifies its size, ids and checksums; writes nothing.\n"
               "\n") +
           kConfigOption + "  --debug         also log the image's version bytes\n";
  }
  if (command == "connect") {
    return std::string(
               "Usage: updater-cli connect [--device KIND]\n"
               "Finds the device, switches it into upgrade mode and shows its current\n"
               "firmware version.\n"
               "\n") +
           kConfigOption + kDeviceOption + "\n" + kFaultOptions;
  }
  if (command == "info") {
    return std::string(
               "Usage: updater-cli info\n"
               "Shows the configuration: the loader's messages, the device, its ids, the\n"
               "image size, every section with its fields, the time-out and the attempts.\n"
               "\n") +
           kConfigOption;
  }
  if (command == "list") {
    return std::string(
               "Usage: updater-cli list [--device KIND]\n"
               "Lists the devices present whose vendor id and product id match.\n"
               "\n") +
           kConfigOption + kDeviceOption + "\n" + kFaultOptions;
  }
  // "02.1F" in the example becomes the bytes 0x02 and 0x1F. parseVersionBytes() checks only the
  // form, so the number of bytes is not compared with the configuration while the command line is
  // parsed.
  if (command == "make-image") {
    return std::string(
               "Usage: updater-cli make-image OUT [--version BYTES]\n"
               "Writes to OUT an image that passes verification: every 16-byte block starts\n"
               "with its offset (4 bytes) followed by A5 5A ..., and every section carries\n"
               "the ids, the version bytes and its checksum.\n"
               "\n") +
           kConfigOption +
           "  --version BYTES the version bytes in hexadecimal joined by '.', one per\n"
           "                  version byte of the configuration (e.g. 02.1F); 01 each\n"
           "                  by default\n";
  }
  // The parser fails when --listen is missing, so the usage line shows it without brackets. Of the
  // two line breaks after its description, the second makes the blank line before the fault
  // options.
  if (command == "simulate") {
    return std::string(
               "Usage: updater-cli simulate --listen PORT [fault options]\n"
               "Runs a simulated device on 127.0.0.1:PORT (0: any free port) until it is\n"
               "stopped with Ctrl-C or kill; one line says where it listens. Connect to it\n"
               "with --device tcp:PORT. It serves one host at a time.\n"
               "\n") +
           kConfigOption + "  --listen PORT   the port to listen on\n\n" + kFaultOptions;
  }
  // The pipe shown puts all standard output of the command into the rules file, so anything
  // printed there besides the rule would land in it too.
  if (command == "udev-rule") {
    return std::string(
               "Usage: updater-cli udev-rule\n"
               "Prints a udev rule that gives the user logged in at the seat access to the\n"
               "configured device (uaccess tag). Install it with\n"
               "  updater-cli udev-rule | sudo tee /etc/udev/rules.d/70-updater.rules\n"
               "  sudo udevadm control --reload && sudo udevadm trigger\n"
               "\n") +
           kConfigOption;
  }
  return toolHelp();
}
