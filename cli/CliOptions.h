#pragma once

#include <functional>
#include <string>
#include <vector>

// The command line of updater-cli, parsed but not yet acted on.

enum class DeviceKind { Hid, Sim, Tcp };

struct CliOptions {
  std::string command;                 // "flash", "verify", ...; empty with --help alone
  std::vector<std::string> operands;   // IMAGE or OUT
  bool help = false;

  std::string configPath;              // empty: the built-in document
  DeviceKind device = DeviceKind::Hid;
  int tcpPort = 0;                     // with DeviceKind::Tcp
  bool debug = false;
  bool noPause = false;
  bool hasVersion = false;
  std::vector<unsigned char> versionBytes;  // --version, in order
  bool hasListen = false;
  int listenPort = 0;                  // 0: any free port
  std::vector<std::string> faultArgs;  // simulated-device fault options, as given
};

// Recognises a fault option of the simulated device at args[i]. Returns how
// many arguments it takes (the option and its value), 0 when args[i] is not
// one of them, -1 with `error` set when it is one but is malformed.
using FaultOptionCheck =
    std::function<int(const std::vector<std::string>& args, size_t i, std::string& error)>;

struct ParseResult {
  bool ok = false;
  std::string error;  // one line, without the program name, when !ok
  CliOptions options;
};

// Parses the arguments after the program name. Options may stand before or
// after the operands; "--" ends the options. `faultCheck` may be empty.
ParseResult parseCommandLine(const std::vector<std::string>& args,
                             const FaultOptionCheck& faultCheck);

// "03.1F" → {0x03, 0x1F}: hexadecimal pairs joined by ".", as the updater
// shows versions. False for anything else, including an empty text.
bool parseVersionBytes(const std::string& text, std::vector<unsigned char>& bytes);
