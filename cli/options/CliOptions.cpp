#include "cli/options/CliOptions.h"

#include <map>

#include "cli/options/CommandLineParser.h"
#include "cli/options/OptionChecks.h"

#ifndef UPDATER_CLI_VERSION
#error "the build gives the tool's version as UPDATER_CLI_VERSION"
#endif

namespace {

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
  bool version = false;                // -V or --version stands before the command word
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
      // After a command the word is that command's business (make-image
      // once took --version for the image's).
      if ((arg == "-V" || arg == "--version") && scan.command == std::string::npos) scan.version = true;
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

// CLI11's own wording, one line, with where to look.
std::string describe(const CLI::ParseError& error, const std::string& command) {
  std::string text = error.what();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + seeHelp(command);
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

// The words with the command first, parsed by CLI11 and checked.
ParseResult parseWords(CommandLineParser& parser, const std::vector<std::string>& ordered, const WordScan& scan) {
  // Asked for the version before any command, the program says it,
  // whatever else the words lack: `-V flash` is no flash without an image.
  if (scan.version) {
    ParseResult result;
    result.ok = true;
    result.output = parser.app.version() + "\n";
    return result;
  }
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
      if (sub == nullptr) return fail("unknown command '" + topic + "'" + seeHelp(""));
      result.output = sub->help("updater-cli");
    }
    result.ok = true;
    return result;
  }
  return checkValues(parser, scan.emptyWait);
}

}  // namespace

const char* toolVersion() { return UPDATER_CLI_VERSION; }

ParseResult parseCommandLine(const std::vector<std::string>& args, const std::vector<CommandRow>& commands) {
  CommandLineParser parser(commands);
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
