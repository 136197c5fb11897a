#include "cli/options/CliOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "cli/options/ExitCodeHelp.h"
#include "transport/sim/SimFaults.h"

#ifndef UPDATER_CLI_VERSION
#error "the build gives the tool's version as UPDATER_CLI_VERSION"
#endif

namespace {

const char kFaultGroup[] = "Fault options of the simulated device";
const char kFaultDeviceOption[] = "--sim-fault-device";

const char kFaultDeviceHelp[] =
    "the fault options after it apply to simulated device K\nonly (1 for sim:1, or the first port of simulate);\n"
    "those before any to all";

const char kFaultFooter[] =
    "Fault options (CMD is start, erase, data, version or end; :N limits a fault to the next N\n"
    "reports of CMD, else it applies to all) need --device sim; --help-all lists them.";

// CLI11's layout, with our usage line and with the fault options left out of
// the ordinary help of every command but simulate: they are for tests and
// demonstrations, not for someone with the device on the desk.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(const std::vector<CommandSpec>& commands) {
    for (const CommandSpec& spec : commands) {
      if (spec.has(kShowsFaults)) showsFaults_.insert(spec.name);
    }
    column_width(28);
    label("OPTIONS", "OPTIONS");
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    hideFaults_ = mode == CLI::AppFormatMode::Normal && showsFaults_.count(app->get_name()) == 0;
    return CLI::Formatter::make_help(app, std::move(name), mode);
  }

  std::string make_group(std::string group, bool isPositional,
                         std::vector<const CLI::Option*> opts) const override {
    if (hideFaults_ && group == kFaultGroup) return "";
    return CLI::Formatter::make_group(std::move(group), isPositional, std::move(opts));
  }

  std::string make_usage(const CLI::App* app, std::string) const override {
    if (app->get_parent() == nullptr) return "Usage: updater-cli COMMAND [OPTIONS]\n";
    std::string line = "Usage: updater-cli " + app->get_name();
    for (const CLI::Option* positional :
         app->get_options([](const CLI::Option* opt) { return opt->get_positional(); })) {
      line += " " + make_option_usage(positional);
    }
    return line + " [OPTIONS]\n";
  }

 private:
  std::set<std::string> showsFaults_;  // the commands whose own help lists the fault options
  mutable bool hideFaults_ = false;
};

constexpr int kDefaultWaitSeconds = 60;

// The values as typed; checked after CLI11 has sorted the words, so that
// every complaint reads the same whichever option it is about.
struct RawValues {
  std::string command;
  std::string operand;
  std::string config;
  std::string device;
  std::string imageVersion;
  std::string listen;
  std::string helpTopic;
  std::vector<std::string> paths;
  std::vector<std::string> serials;
  bool all = false;
  std::string count;
  std::string simCount;
  std::string simAppearAfter;
  std::string wait;
  bool debug = false;
  bool noPause = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
};

struct Parser {
  const std::vector<CommandSpec>& commands;
  CLI::App app{"Writes a firmware image into the flash of the configured USB HID device.",
               "updater-cli"};
  RawValues raw;
  std::map<const CLI::Option*, std::string> faultNames;  // option -> "--refuse"
  const std::vector<SimFaultOption> faultOptions = simFaultOptions();
  // The values of each fault option, the last for --sim-fault-device.
  std::vector<std::vector<std::string>> faultValues{faultOptions.size() + 1};

  explicit Parser(const std::vector<CommandSpec>& table) : commands(table) {
    // Options are "--name" everywhere; a word that starts with '/' is a path
    // (CLI11 would take it for a "/name" option on Windows). Set before the
    // commands are added, which take it over.
    app.allow_windows_style_options(false);
    app.formatter(std::make_shared<HelpFormatter>(commands));
    app.set_help_flag("-h,--help", "show help; `updater-cli help COMMAND` for one command");
    app.set_help_all_flag("--help-all", "show help with every option, the fault options too");
    app.set_version_flag("-V,--version", std::string("updater-cli ") + toolVersion(),
                         "show the version of updater-cli");
    app.require_subcommand(1);
    app.footer(std::string(
                   "The updater's log goes to standard output, its messages to standard error.\n"
                   "\n") +
               exitCodeHelp());
    app.group("Commands");

    for (const CommandSpec& spec : commands) addCommand(spec);

    CLI::App* help = app.add_subcommand("help", "show the help of COMMAND, or this help");
    help->add_option("COMMAND", raw.helpTopic, "the command to describe");
    help->callback([this] { raw.command = "help"; });
  }

  void addCommand(const CommandSpec& spec) {
    CLI::App* sub = app.add_subcommand(spec.name, spec.description);
    sub->footer(spec.has(kTakesFaults) && !spec.has(kShowsFaults) ? spec.footer + "\n\n" + kFaultFooter
                                                                     : spec.footer);
    sub->callback([this, name = spec.name] { raw.command = name; });
    // Left-over words are reported by checkValues, in our own words.
    sub->allow_extras();
    if (spec.operand) {
      sub->add_option(spec.operand, raw.operand, spec.operandHelp)
          ->required()
          ->type_name("");
    }
    sub->add_option("--config", raw.config, "use this UpdaterInfo document instead of the built-in one")
        ->type_name("FILE");
    if (spec.has(kTakesDevice)) {
      sub->add_option("--device", raw.device,
                      "hid (default): the device on USB; sim: a simulated device in this\n"
                      "process; tcp:PORT: a simulated device run by `updater-cli simulate`;\n"
                      "tcp:PORT,PORT,...: several of them (at most " + std::to_string(kMaxSimCount) +
                          "), one per port")
          ->type_name("KIND");
      const bool many = spec.has(kTakesManyDevices);
      sub->add_option("--path", raw.paths,
                      many ? "the device at PATH, as `list` shows it (needed when several are\n"
                             "present); given again, every device named is written at once"
                           : "the device at PATH, as `list` shows it (needed when several are present)")
          ->type_name("PATH")
          ->multi_option_policy(many ? CLI::MultiOptionPolicy::TakeAll : CLI::MultiOptionPolicy::Throw);
      sub->add_option("--serial", raw.serials,
                      many ? "the device with this serial number, as `list` shows it; given\n"
                             "again, every device named is written at once"
                           : "the device with this serial number, as `list` shows it")
          ->type_name("SERIAL")
          ->multi_option_policy(many ? CLI::MultiOptionPolicy::TakeAll : CLI::MultiOptionPolicy::Throw);
      if (many) {
        sub->add_flag("--all", raw.all,
                      "write every matching device present, all at once, and end with a\n"
                      "summary of each");
        sub->add_option("--count", raw.count, "with --all and --wait: wait until N devices are present")
            ->option_text("N");
      }
      sub->add_option("--sim-count", raw.simCount,
                      "present N simulated devices (paths sim:1 ..., serials SIM0001 ...)")
          ->option_text("N")
          ->group(kFaultGroup);
      sub->add_option("--appear-after-ms", raw.simAppearAfter,
                      "the simulated devices are there only T milliseconds after the start")
          ->option_text("T")
          ->group(kFaultGroup);
    }
    if (spec.has(kTakesWait)) {
      // A flag, so that `--wait IMAGE` never reads the image as seconds;
      // the seconds come joined: --wait=SECONDS.
      // Given bare it reads "true", which stands for the default seconds; a
      // default in the flag's name would show in the help as "--wait{60}".
      // Once only, like every option with a value: of two, CLI11 would keep
      // the last without a word.
      sub->add_flag("--wait", raw.wait,
                    "wait for the device to appear, at most SECONDS (default " +
                        std::to_string(kDefaultWaitSeconds) + ")")
          ->option_text("[=SECONDS]")
          ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
    if (spec.has(kTakesJsonQuiet)) {
      sub->add_flag("--json", raw.json,
                    "JSON Lines on standard output: one object per event (see the README)");
      sub->add_flag("-q,--quiet", raw.quiet,
                    "only failures and the result: no start-up instructions, no progress");
    }
    if (spec.has(kTakesVerbose)) {
      sub->add_flag("-v,--verbose", raw.verbose,
                    "at the end, each report's round trip: count, median and p99");
    }
    if (spec.has(kTakesDebug)) {
      sub->add_flag("--debug", raw.debug, "also log the image's version bytes when it is verified");
    }
    if (spec.has(kTakesNoPause)) {
      sub->add_flag("--no-pause", raw.noPause, "skip the 3-second wait before the success message");
    }
    if (spec.has(kTakesImageVersion)) {
      sub->add_option("--image-version", raw.imageVersion,
                      "the version bytes in hexadecimal joined by '.', one per version\n"
                      "byte of the configuration (e.g. 02.1F); 01 each by default")
          ->type_name("BYTES");
    }
    if (spec.has(kTakesListen)) {
      sub->add_option("--listen", raw.listen, "the port to listen on")->option_text("PORT")->required();
      sub->add_option("--count", raw.count,
                      "run N devices (1 to " + std::to_string(kMaxSimCount) +
                          "), on PORT ... PORT+N-1; with --listen 0 each\n"
                      "on a free port")
          ->option_text("N");
    }
    if (spec.has(kTakesFaults)) {
      for (size_t i = 0; i < faultOptions.size(); ++i) {
        addFaultOption(sub, faultOptions[i].name, faultOptions[i].value, faultOptions[i].help, faultValues[i]);
      }
      addFaultOption(sub, kFaultDeviceOption, "K", kFaultDeviceHelp, faultValues.back());
    }
  }

  void addFaultOption(CLI::App* sub, const char* name, const char* value, const char* help,
                      std::vector<std::string>& values) {
    CLI::Option* option = sub->add_option(name, values, help)
                              ->option_text(value)
                              ->group(kFaultGroup)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    faultNames[option] = name;
  }

  // The fault options of the chosen command in the order they were typed:
  // faults of one command apply in that order.
  std::vector<std::string> faultArgsInOrder() const {
    std::vector<std::string> args;
    for (const CLI::App* sub : app.get_subcommands()) {
      std::map<const CLI::Option*, size_t> seen;
      for (const CLI::Option* option : sub->parse_order()) {
        const auto name = faultNames.find(option);
        if (name == faultNames.end()) continue;
        const std::vector<std::string>& values = option->results();
        const size_t index = seen[option]++;
        if (index < values.size()) args.push_back(name->second + "=" + values[index]);
      }
    }
    return args;
  }
};

const CLI::App* findCommand(const CLI::App& app, const std::string& name) {
  const std::vector<const CLI::App*> found =
      app.get_subcommands([&name](const CLI::App* sub) { return sub->get_name() == name; });
  return found.empty() ? nullptr : found.front();
}

// Every option's name and whether it takes a value, over all commands. A
// flag's type still counts one item; what it expects is none, and only that
// tells it from an option with a value.
std::map<std::string, bool> optionArity(const CLI::App& app) {
  std::map<std::string, bool> arity;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    for (const CLI::Option* option : sub->get_options()) {
      const bool takesValue = option->get_items_expected_max() > 0;
      for (const std::string& name : option->get_lnames()) arity["--" + name] = takesValue;
      for (const std::string& name : option->get_snames()) arity["-" + name] = takesValue;
    }
  }
  return arity;
}

// What the words say before CLI11 has parsed them, so that a command line
// it refuses is still answered as asked (with --json, in events).
struct WordScan {
  size_t command = std::string::npos;  // the index of the command word
  bool json = false;                   // --json stands among the options
  bool emptyWait = false;              // "--wait=": CLI11 reads it as a bare --wait
  std::string firstWord;               // the first word that is no option or value
};

// The command is the first word that names one and is neither an option's
// value nor after "--": `-q verify flash` verifies an image called flash,
// `--config info flash` flashes with the document called info.
WordScan scanWords(const std::vector<std::string>& args, const CLI::App& app) {
  const std::map<std::string, bool> arity = optionArity(app);
  WordScan scan;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-') {
      if (arg == "--json") scan.json = true;
      if (arg == "--wait=") scan.emptyWait = true;
      if (arg.find('=') != std::string::npos) continue;
      const auto found = arity.find(arg);
      if (found != arity.end() && found->second) ++i;
      continue;
    }
    if (scan.firstWord.empty()) scan.firstWord = arg;
    if (scan.command == std::string::npos && findCommand(app, arg) != nullptr) scan.command = i;
  }
  return scan;
}

// CLI11 wants options of a command after the command. People also write
// them first (`updater-cli --config dev.xml info`): the command word is
// moved to the front, jumping over options and their values.
std::vector<std::string> commandFirst(const std::vector<std::string>& args, const WordScan& scan) {
  std::vector<std::string> result = args;
  if (scan.command == std::string::npos || scan.command == 0) return result;
  result.erase(result.begin() + static_cast<long>(scan.command));
  result.insert(result.begin(), args[scan.command]);
  return result;
}

// Ports are decimal digits only: "+80", " 80" or "80x" are typing mistakes.
bool parsePort(const std::string& text, int low, int& port) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < low || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// "4100,4101": the ports of the simulated devices of `simulate --count`,
// one device each. `error` says what is wrong, after "--device ".
bool parsePortList(const std::string& text, std::vector<int>& ports, std::string& error) {
  const std::string usage = "tcp:PORT,PORT,...: ";
  std::vector<int> parsed;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int port = 0;
    if (item.empty()) {
      error = usage + "an empty port in 'tcp:" + text + "'";
      return false;
    }
    if (!parsePort(item, 1, port)) {
      error = usage + "each port from 1 to 65535, not '" + item + "'";
      return false;
    }
    if (std::find(parsed.begin(), parsed.end(), port) != parsed.end()) {
      error = usage + "port " + item + " is given twice";
      return false;
    }
    parsed.push_back(port);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parsed.size() > static_cast<size_t>(kMaxSimCount)) {
    error = usage + "at most " + std::to_string(kMaxSimCount) + " ports, not " + std::to_string(parsed.size());
    return false;
  }
  ports = std::move(parsed);
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ParseResult fail(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

std::string seeHelp(const std::string& command) {
  return command.empty() ? "; see updater-cli --help" : "; see updater-cli " + command + " --help";
}

// CLI11's own wording, one line, with where to look.
std::string describe(const CLI::ParseError& error, const std::string& command) {
  std::string text = error.what();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + seeHelp(command);
}

// An option that takes one value and was given more than once, or null. Its
// values would disagree, and CLI11 would either keep one of them without a
// word or complain that a value is missing.
const CLI::Option* givenTwice(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw && option->count() > 1) return option;
  }
  return nullptr;
}

std::string givenTwiceError(const CLI::Option& option, const std::string& command) {
  return option.get_name() + " is given more than once" + seeHelp(command);
}

// CLI11's complaints about a command, in the words of the rest of the tool
// where they are common, else as CLI11 says them.
std::string reword(const CLI::ParseError& error, const CLI::App& command) {
  const std::string name = command.get_name();
  const std::string what = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    for (const CLI::Option* option : command.get_options()) {
      if (!option->get_required() || option->count() > 0) continue;
      const std::string wanted =
          option->get_positional() ? option->get_name() : option->get_name() + " " + option->get_option_text();
      return name + " needs " + wanted + seeHelp(name);
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    if (const CLI::Option* twice = givenTwice(command)) return givenTwiceError(*twice, name);
    const size_t colon = what.find(':');
    if (colon != std::string::npos && what.rfind("-", 0) == 0) {
      return what.substr(0, colon) + " needs a value" + seeHelp(name);
    }
  }
  return describe(error, name);
}

// The values that CLI11 took as text, checked and stored.
ParseResult checkValues(const Parser& parser, const WordScan& scan) {
  ParseResult result;
  CliOptions& options = result.options;
  const RawValues& raw = parser.raw;
  options.command = raw.command;
  if (!raw.operand.empty()) options.operands.push_back(raw.operand);
  options.debug = raw.debug;
  options.noPause = raw.noPause;
  options.json = raw.json;
  options.quiet = raw.quiet;
  options.verbose = raw.verbose;

  const CLI::App* sub = parser.app.get_subcommand(raw.command);
  const CommandSpec& spec = *std::find_if(parser.commands.begin(), parser.commands.end(),
                                          [&raw](const CommandSpec& row) { return raw.command == row.name; });
  std::vector<std::string> extras = sub->remaining();
  // CLI11 hands the "--" that ended the options back with the extras.
  extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
  if (!extras.empty()) {
    const std::string& extra = extras.front();
    if (extra.size() > 1 && extra[0] == '-') {
      return fail("unknown option '" + extra.substr(0, extra.find('=')) + "' for " + raw.command +
                  seeHelp(raw.command));
    }
    return fail("unexpected argument '" + extra + "'" + seeHelp(raw.command));
  }
  if (const CLI::Option* twice = givenTwice(*sub)) return fail(givenTwiceError(*twice, raw.command));
  auto given = [sub](const char* name) { return sub->get_option_no_throw(name) != nullptr && sub->count(name) > 0; };

  if (given("--config")) {
    if (raw.config.empty()) return fail("--config needs a file name");
    options.configPath = raw.config;
  }
  if (given("--device")) {
    const std::string& value = raw.device;
    if (value == "hid") {
      options.device = DeviceKind::Hid;
    } else if (value == "sim") {
      options.device = DeviceKind::Sim;
    } else if (value.compare(0, 4, "tcp:") == 0 && value.find(',') != std::string::npos) {
      std::string error;
      if (!parsePortList(value.substr(4), options.tcpPorts, error)) return fail("--device " + error);
      options.device = DeviceKind::Tcp;
    } else if (int port = 0; value.compare(0, 4, "tcp:") == 0 && parsePort(value.substr(4), 1, port)) {
      options.tcpPorts = {port};
      options.device = DeviceKind::Tcp;
    } else {
      return fail("--device takes hid, sim or tcp:PORT, not '" + value + "'");
    }
  }
  if (given("--image-version")) {
    options.hasImageVersion = parseVersionBytes(raw.imageVersion, options.imageVersion);
    if (!options.hasImageVersion) {
      return fail("--image-version takes hexadecimal bytes joined by '.', such as 01.2B, not '" +
                  raw.imageVersion + "'");
    }
  }
  if (given("--listen")) {
    options.hasListen = parsePort(raw.listen, 0, options.listenPort);
    if (!options.hasListen) return fail("--listen takes a port from 0 to 65535, not '" + raw.listen + "'");
  }

  for (const std::string& path : raw.paths) {
    if (path.empty()) return fail("--path needs a device path, as `updater-cli list` shows it");
    options.paths.push_back(path);
  }
  for (const std::string& serial : raw.serials) {
    if (serial.empty()) return fail("--serial needs a serial number, as `updater-cli list` shows it");
    options.serials.push_back(serial);
  }
  options.all = raw.all;
  if (given("--count") && spec.has(kTakesListen)) {
    if (!parsePort(raw.count, 1, options.listenCount) || options.listenCount > kMaxSimCount) {
      return fail("--count takes a number of devices from 1 to " + std::to_string(kMaxSimCount) + ", not '" +
                  raw.count + "'");
    }
    if (options.listenPort != 0 && options.listenPort + options.listenCount - 1 > 65535) {
      return fail("--listen " + std::to_string(options.listenPort) + " --count " + raw.count +
                  " runs past port 65535");
    }
  } else if (given("--count")) {
    if (!parsePort(raw.count, 1, options.count) || options.count > 256) {
      return fail("--count takes a number of devices from 1 to 256, not '" + raw.count + "'");
    }
    if (!options.all) return fail("--count needs --all" + seeHelp(raw.command));
  }
  if (options.all && !(options.paths.empty() && options.serials.empty())) {
    return fail("--all writes every device present; it takes no --path or --serial" + seeHelp(raw.command));
  }
  if (given("--sim-count")) {
    int count = 0;
    if (!parsePort(raw.simCount, 1, count) || count > kMaxSimCount) {
      return fail("--sim-count takes a number from 1 to " + std::to_string(kMaxSimCount) + ", not '" +
                  raw.simCount + "'");
    }
    if (options.device != DeviceKind::Sim) return fail("'--sim-count' needs --device sim" + seeHelp(options.command));
    options.simCount = count;
  }
  if (given("--appear-after-ms")) {
    SimFaults scratch;
    std::string error;
    if (parseSimFaultOption({"--report-time-ms=" + raw.simAppearAfter}, 0, scratch, error) < 0) {
      return fail("--appear-after-ms: expected a whole number, got '" + raw.simAppearAfter + "'");
    }
    if (options.device != DeviceKind::Sim) {
      return fail("'--appear-after-ms' needs --device sim" + seeHelp(options.command));
    }
    options.simAppearAfterMs = scratch.reportTimeMs;
  }
  if (given("--wait")) {
    const std::string bare = scan.emptyWait ? "" : std::to_string(kDefaultWaitSeconds);
    const std::string text = raw.wait == "true" ? bare : raw.wait;
    int seconds = 0;
    if (!parsePort(text, 1, seconds) || seconds > 3600) {
      return fail("--wait takes a number of seconds from 1 to 3600, not '" + text + "'");
    }
    options.wait = true;
    options.waitSeconds = seconds;
  }
  if (given("--count") && !spec.has(kTakesListen) && !options.wait) {
    return fail("--count needs --wait" + seeHelp(raw.command));
  }

  // Each simulated device's faults, made here once: those typed before any
  // --sim-fault-device apply to every device, those after one to its device.
  const bool hosts = spec.has(kTakesListen);
  const bool simulated = hosts || options.device == DeviceKind::Sim;
  const int devices = hosts ? options.listenCount : options.simCount;
  if (simulated) options.simFaults.assign(static_cast<size_t>(devices), SimFaults{});
  const std::vector<std::string> faultArgs = parser.faultArgsInOrder();
  const std::string deviceMarker = std::string(kFaultDeviceOption) + "=";
  int only = 0;  // the device the faults now apply to; 0: every one
  for (const std::string& arg : faultArgs) {
    if (arg.rfind(deviceMarker, 0) == 0) {
      const std::string value = arg.substr(deviceMarker.size());
      if (!parsePort(value, 1, only) || only > kMaxSimCount) {
        return fail(std::string(kFaultDeviceOption) + " takes a device number from 1 to " +
                    std::to_string(kMaxSimCount) + ", not '" + value + "'");
      }
      // Faults meant for a device that is not simulated would be dropped
      // without a word, and the run would test less than it says.
      if (simulated && only > devices) {
        return fail(std::string(kFaultDeviceOption) + " " + value + " names no device: " +
                    (hosts ? "--count" : "--sim-count") + " is " + std::to_string(devices));
      }
      continue;
    }
    std::string error;
    SimFaults unused;
    if (!simulated && parseSimFaultOption({arg}, 0, unused, error) < 0) return fail(error);
    for (size_t i = 0; i < options.simFaults.size(); ++i) {
      if (only != 0 && only != static_cast<int>(i) + 1) continue;
      if (parseSimFaultOption({arg}, 0, options.simFaults[i], error) < 0) return fail(error);
    }
  }
  if (!faultArgs.empty() && !simulated) {
    const std::string& first = faultArgs.front();
    return fail("'" + first.substr(0, first.find('=')) + "' needs --device sim" + seeHelp(options.command));
  }
  result.ok = true;
  return result;
}

// The words with the command first, parsed by CLI11 and checked.
ParseResult parseWords(Parser& parser, const std::vector<std::string>& ordered, const WordScan& scan) {
  // CLI11 takes the words last first.
  std::vector<std::string> reversed(ordered.rbegin(), ordered.rend());
  try {
    parser.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    ParseResult result;
    result.ok = true;
    result.output = parser.app.help();
    return result;
  } catch (const CLI::CallForAllHelp&) {
    ParseResult result;
    result.ok = true;
    result.output = parser.app.help("", CLI::AppFormatMode::All);
    return result;
  } catch (const CLI::CallForVersion&) {
    ParseResult result;
    result.ok = true;
    result.output = parser.app.version() + "\n";
    return result;
  } catch (const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = parser.app.get_subcommands();
    if (chosen.empty()) {
      // Options may come first: `-q burn` names burn as well.
      if (!scan.firstWord.empty()) return fail("unknown command '" + scan.firstWord + "'" + seeHelp(""));
      if (ordered.empty() || dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        return fail("no command given" + seeHelp(""));
      }
      return fail(describe(error, ""));
    }
    return fail(reword(error, *chosen.front()));
  }

  if (parser.raw.command == "help") {
    const std::string& topic = parser.raw.helpTopic;
    ParseResult result;
    if (topic.empty()) {
      result.output = parser.app.get_formatter()->make_help(&parser.app, "", CLI::AppFormatMode::Normal);
    } else {
      const CLI::App* sub = findCommand(parser.app, topic);
      if (sub == nullptr || topic == "help") return fail("unknown command '" + topic + "'" + seeHelp(""));
      result.output = sub->help("updater-cli");
    }
    result.ok = true;
    return result;
  }
  return checkValues(parser, scan);
}

}  // namespace

const char* toolVersion() { return UPDATER_CLI_VERSION; }

bool parseVersionBytes(const std::string& text, std::vector<unsigned char>& bytes) {
  std::vector<unsigned char> parsed;
  size_t pos = 0;
  while (true) {
    if (pos + 2 > text.size()) return false;
    const int high = hexDigit(text[pos]);
    const int low = hexDigit(text[pos + 1]);
    if (high < 0 || low < 0) return false;
    parsed.push_back(static_cast<unsigned char>(high * 16 + low));
    pos += 2;
    if (pos == text.size()) break;
    if (text[pos] != '.') return false;
    ++pos;
  }
  bytes = std::move(parsed);
  return true;
}

ParseResult parseCommandLine(const std::vector<std::string>& args, const std::vector<CommandSpec>& commands) {
  Parser parser(commands);
  const WordScan scan = scanWords(args, parser.app);
  ParseResult result = parseWords(parser, commandFirst(args, scan), scan);
  if (!result.ok) {
    result.options.json = scan.json;
    if (scan.command != std::string::npos && args[scan.command] != "help") {
      result.options.command = args[scan.command];
    }
  }
  return result;
}
