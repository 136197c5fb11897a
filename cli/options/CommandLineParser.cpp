/*
 * Turns the command table into CLI11 subcommands whose options write what was typed, nearly all as
 * plain text, into one shared set of raw values; checkValues judges that text later. The
 * constructor fixes the settings the subcommands inherit first, then adds a subcommand per table
 * row, the row's flags deciding which option groups it gets. Fault options are also remembered by
 * their CLI11 object, so that after parsing their typed order can be rebuilt. The free functions
 * at the end look up commands and word the errors.
 */
#include "cli/options/CommandLineParser.h"

#include <algorithm>
#include <memory>
#include <set>

#include "cli/options/ExitCodeHelp.h"

// The header declares this extern, which gives the const array external linkage; otherwise it
// would be local to one translation unit.
const char kFaultDeviceOption[] = "--sim-fault-device";

namespace {

// Doubles as the key by which make_group recognises what to hide, so options must be put in the
// group under exactly this text.
const char kFaultGroup[] = "Fault options of the simulated device";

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
  explicit HelpFormatter(const std::vector<CommandRow>& commands) {
    for (const CommandRow& row : commands) {
      if (row.has(kShowsFaults)) showsFaults_.insert(row.name);
    }
    column_width(28);
    label("OPTIONS", "OPTIONS");
  }

  // CLI11 calls this const method for each help text, so the decision is kept in a mutable member,
  // set before the base class builds the groups through make_group. Only the Normal mode hides
  // anything: --help-all uses other modes and shows the fault options for every command.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    hideFaults_ = mode == CLI::AppFormatMode::Normal && showsFaults_.count(app->get_name()) == 0;
    return CLI::Formatter::make_help(app, std::move(name), mode);
  }

  std::string make_group(std::string group, bool isPositional,
                         std::vector<const CLI::Option*> opts) const override {
    // Empty text drops the heading along with the options.
    if (hideFaults_ && group == kFaultGroup) return "";
    return CLI::Formatter::make_group(std::move(group), isPositional, std::move(opts));
  }

  // An app without a parent is the program itself. For a command, operands come before [OPTIONS],
  // and CLI11 puts optional ones in brackets: the help command gives "Usage: updater-cli help
  // [COMMAND] [OPTIONS]".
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

}  // namespace

// Keeps a reference to `table`, which must outlive the parser. The options hold references to raw
// and faultValues and the callbacks capture `this`, so the parser has to stay where it was built.
CommandLineParser::CommandLineParser(const std::vector<CommandRow>& table) : commands(table) {
  // Options are "--name" everywhere; a word that starts with '/' is a path
  // (CLI11 would take it for a "/name" option on Windows). Set before the
  // commands are added, which take it over.
  app.allow_windows_style_options(false);
  app.formatter(std::make_shared<HelpFormatter>(commands));
  app.set_help_flag("-h,--help", "show help; `updater-cli help COMMAND` for one command");
  app.set_help_all_flag("--help-all", "show help with every option, the fault options too");
  app.set_version_flag("-V,--version", std::string("updater-cli ") + toolVersion(),
                       "show the version of updater-cli");
  // Exactly one command. Once it is found, CLI11 no longer takes later words for commands, so an
  // operand may be spelled like one.
  app.require_subcommand(1);
  app.footer(std::string("The updater's log goes to standard output, its messages to standard error.\n"
                         "\n") +
             exitCodeHelp());
  // Subcommands copy this heading from their parent when they are added, so it has to be set
  // before the loop below.
  app.group("Commands");

  for (const CommandRow& row : commands) addCommand(row);

  // Not a row of the table: chosen() must not be called when this command was parsed, as it would
  // find no row to return.
  CLI::App* help = app.add_subcommand("help", "show the help of COMMAND, or this help");
  help->add_option("COMMAND", raw.helpTopic, "the command to describe");
  help->callback([this] { raw.command = "help"; });
}

// Dereferences the search result unchecked, so raw.command must already hold the name of a table
// row. The reference points into the caller's table.
const CommandRow& CommandLineParser::chosen() const {
  return *std::find_if(commands.begin(), commands.end(),
                       [this](const CommandRow& row) { return raw.command == row.name; });
}

// All commands bind their options to the same raw members. That works because only one command is
// parsed per run, and CLI11 leaves the variables of options that were not given alone.
void CommandLineParser::addCommand(const CommandRow& row) {
  CLI::App* sub = app.add_subcommand(row.name, row.description);
  // The hint about --help-all is added only where the fault options are accepted but left out of
  // the ordinary help.
  sub->footer(row.has(kTakesFaults) && !row.has(kShowsFaults) ? row.footer + "\n\n" + kFaultFooter
                                                                : row.footer);
  // Copies the name pointer rather than capturing `row`, a reference that ends with this call.
  sub->callback([this, name = row.name] { raw.command = name; });
  // Left-over words are reported by checkValues, in our own words.
  sub->allow_extras();
  // Without an operand no positional exists, so a stray word ends up among the extras and is
  // refused there.
  if (row.operand) {
    sub->add_option(row.operand, raw.operand, row.operandHelp)->required()->type_name("");
  }
  sub->add_option("--config", raw.config, "use this UpdaterInfo document instead of the built-in one")
      ->type_name("FILE");
  // kTakesManyDevices has an effect only together with kTakesDevice.
  if (row.has(kTakesDevice)) addDeviceChoice(*sub, row.has(kTakesManyDevices));
  if (row.has(kTakesWait)) addWait(*sub);
  addOutput(*sub, row);
  addOwnOptions(*sub, row);
  if (row.has(kTakesFaults)) addFaults(*sub);
}

// --device and the devices it offers: flash writes several at once.
void CommandLineParser::addDeviceChoice(CLI::App& sub, bool many) {
  sub.add_option("--device", raw.device,
                 "hid (default): the device on USB; sim: a simulated device in this\n"
                 "process; tcp:PORT: a simulated device run by `updater-cli simulate`;\n"
                 "tcp:PORT,PORT,...: several of them (at most " +
                     std::to_string(kMaxSimCount) + "), one per port;\n"
                 "replay:FILE: the session recorded in FILE with --record")
      ->type_name("KIND");
  sub.add_option("--replay-speed", raw.replaySpeed,
                 "with --device replay:FILE: play the recorded times X times as fast\n"
                 "(default 1; 0: no waiting; else from 0.1 to 1000)")
      ->option_text("X");
  // Given again, each names one more device to write; where only one is
  // written, a second would disagree with the first.
  const CLI::MultiOptionPolicy policy = many ? CLI::MultiOptionPolicy::TakeAll : CLI::MultiOptionPolicy::Throw;
  sub.add_option("--path", raw.paths,
                 many ? "the device at PATH, as `list` shows it (needed when several are\n"
                        "present); given again, every device named is written at once"
                      : "the device at PATH, as `list` shows it (needed when several are present)")
      ->type_name("PATH")
      ->multi_option_policy(policy);
  sub.add_option("--serial", raw.serials,
                 many ? "the device with this serial number, as `list` shows it; given\n"
                        "again, every device named is written at once"
                      : "the device with this serial number, as `list` shows it")
      ->type_name("SERIAL")
      ->multi_option_policy(policy);
  // A row must not combine kTakesManyDevices with kTakesListen: both add --count, and CLI11 throws
  // when a name is added twice to a command.
  if (many) {
    sub.add_flag("--all", raw.all,
                 "write every matching device present, all at once, and end with a\n"
                 "summary of each");
    sub.add_option("--count", raw.count, "with --all and --wait: wait until N devices are present")
        ->option_text("N");
  }
  // Shares the fault group, and so its hiding, but is not entered in faultNames: faultArgsInOrder
  // passes over it and --appear-after-ms.
  sub.add_option("--sim-count", raw.simCount, "present N simulated devices (paths sim:1 ..., serials SIM0001 ...)")
      ->option_text("N")
      ->group(kFaultGroup);
  sub.add_option("--appear-after-ms", raw.simAppearAfter,
                 "the simulated devices are there only T milliseconds after the start")
      ->option_text("T")
      ->group(kFaultGroup);
}

// --wait=90 leaves "90" in raw.wait. checkWait reads a bare "true" as 60, or as empty text when
// emptyWait is set, and refuses anything outside 1 to 3600.
void CommandLineParser::addWait(CLI::App& sub) {
  // A flag, so that `--wait IMAGE` never reads the image as seconds;
  // the seconds come joined: --wait=SECONDS.
  // Given bare it reads "true", which stands for the default seconds; a
  // default in the flag's name would show in the help as "--wait{60}".
  // Once only, like every option with a value: of two, CLI11 would keep
  // the last without a word.
  sub.add_flag(
         "--wait", raw.wait,
         "wait for the device to appear, at most SECONDS (default " + std::to_string(kDefaultWaitSeconds) + ")")
      ->option_text("[=SECONDS]")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

void CommandLineParser::addOutput(CLI::App& sub, const CommandRow& row) {
  if (row.has(kTakesJsonQuiet)) {
    sub.add_flag("--json", raw.json, "JSON Lines on standard output: one object per event (see the README)");
    sub.add_flag("-q,--quiet", raw.quiet, "only failures and the result: no start-up instructions, no progress");
  }
  if (row.has(kTakesVerbose)) {
    sub.add_flag("-v,--verbose", raw.verbose, "at the end, each report's round trip: count, median and p99");
  }
}

// The options only one command has.
void CommandLineParser::addOwnOptions(CLI::App& sub, const CommandRow& row) {
  if (row.has(kTakesDebug)) {
    sub.add_flag("--debug", raw.debug, "also log the image's version bytes when it is verified");
  }
  if (row.has(kTakesRecord)) {
    sub.add_option("--record", raw.record,
                   "write every report exchanged with the device, as it goes, into\n"
                   "FILE (JSON Lines); an existing folder: one file per device in it;\n"
                   "never an input of the run, nor - (standard output is the log)")
        ->option_text("FILE");
  }
  if (row.has(kTakesNoPause)) {
    sub.add_flag("--no-pause", raw.noPause, "skip the 3-second wait before the success message");
  }
  if (row.has(kTakesImageVersion)) {
    sub.add_option("--image-version", raw.imageVersion,
                   "the version bytes in hexadecimal joined by '.', one per version\n"
                   "byte of the configuration (e.g. 02.1F); 01 each by default")
        ->type_name("BYTES");
  }
  if (row.has(kTakesListen)) {
    sub.add_option("--listen", raw.listen, "the port to listen on")->option_text("PORT")->required();
    // Uses the same raw.count as the --count of addDeviceChoice; checkDevicesNamed tells them
    // apart by kTakesListen. Here the last port must fit too: --listen 65530 --count 8 would end
    // at 65537 and is refused.
    sub.add_option("--count", raw.count,
                   "run N devices (1 to " + std::to_string(kMaxSimCount) +
                       "), on PORT ... PORT+N-1; with --listen 0 each\n"
                       "on a free port")
        ->option_text("N");
  }
}

// faultValues has one slot more than faultOptions, the last for the device marker. CLI11 holds
// references to these slots, so the outer vector must not be resized once options are bound.
void CommandLineParser::addFaults(CLI::App& sub) {
  for (size_t i = 0; i < faultOptions.size(); ++i) {
    addFaultOption(sub, faultOptions[i].name, faultOptions[i].value, faultOptions[i].help, faultValues[i]);
  }
  addFaultOption(sub, kFaultDeviceOption, "K", kFaultDeviceHelp, faultValues.back());
}

void CommandLineParser::addFaultOption(CLI::App& sub, const char* name, const char* value, const char* help,
                                       std::vector<std::string>& values) {
  CLI::Option* option = sub.add_option(name, values, help)
                            ->option_text(value)
                            ->group(kFaultGroup)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Keyed by the option object, since each command that takes faults has its own object for the
  // same name.
  faultNames[option] = name;
}

// CLI11 stores values per option, which loses the order between different options. Here the nth
// appearance of an option in parse_order is paired with its nth value. For --refuse A
// --sim-fault-device 2 --refuse B the result is --refuse=A, --sim-fault-device=2, --refuse=B, from
// which checkFaults gives A to every device and B to device 2 alone.
std::vector<std::string> CommandLineParser::faultArgsInOrder() const {
  std::vector<std::string> args;
  // Without a filter this returns just the commands that were parsed.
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

const CLI::App* findCommand(const CLI::App& app, const std::string& name) {
  // With a filter CLI11 searches all subcommands, parsed or not, "help" included.
  const std::vector<const CLI::App*> found =
      app.get_subcommands([&name](const CLI::App* sub) { return sub->get_name() == name; });
  return found.empty() ? nullptr : found.front();
}

// Leaves options at their defaults; `command` and `json`, which ParseResult promises for errors,
// have to be filled in by the caller.
ParseResult fail(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

// Starts with "; " because it is appended to an error text. An empty command points to the general
// help.
std::string seeHelp(const std::string& command) {
  return command.empty() ? "; see updater-cli --help" : "; see updater-cli " + command + " --help";
}

// Repeatable options (TakeAll) and ordinary flags, which CLI11 sets to TakeLast, pass. With
// several offenders the first one defined is returned, not the first typed.
const CLI::Option* givenTwice(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw && option->count() > 1) return option;
  }
  return nullptr;
}

std::string givenTwiceError(const CLI::Option& option, const std::string& command) {
  return option.get_name() + " is given more than once" + seeHelp(command);
}
