#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/commands/Commands.h"
#include "cli/platform/Console.h"
#include "cli/device/DeviceChoice.h"
#include "cli/output/ExitCodes.h"
#include "transport/HIDDiagnostics.h"
#include "stdio/StandardStreams.h"

namespace {

bool isLiveTerminal(const Console& console) {
  const char* term = std::getenv("TERM");
  return console.outputIsTerminal() && !(term && std::strcmp(term, "dumb") == 0);
}

// Output that did not arrive (a full disk, a reader gone) fails a run that
// would otherwise have succeeded: `udev-rule > file` must not leave an empty
// rule behind an exit code of 0. A run that failed keeps its own code.
// `knownError`: the error of an earlier failed write, when one was noted;
// `shown`: the command has already said that standard output failed.
int checkOutput(int code, int knownError, bool shown) {
  errno = 0;
  const bool outFailed = std::fflush(stdout) != 0 || std::ferror(stdout);
  const int error = knownError != 0 ? knownError : errno;
  const bool errFailed = std::fflush(stderr) != 0 || std::ferror(stderr);
  if (!outFailed && !errFailed) return code;
  if (outFailed && !shown) {
    const std::string reason = error != 0 ? std::string(": ") + std::strerror(error) : "";
    std::fprintf(stderr, "updater-cli: can't write standard output%s\n", reason.c_str());
    std::fflush(stderr);
  }
  return code == kExitSuccess ? kExitSystem : code;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a device or a socket that could take the number
  // of a closed standard stream and receive the log.
  if (!openMissingStandardStreams()) {
    std::fprintf(stderr, "updater-cli: can't open /dev/null for a closed standard stream: %s\n",
                 std::strerror(errno));
    return kExitSystem;
  }
  const Console console;
  // Standard output is the updater's log; a backend's own diagnostic lines
  // must not mix into it.
  hidDiagnosticStream() = stderr;

  const ParseResult parsed = parseCommandLine(console.arguments(argc, argv));
  if (parsed.ok && !parsed.output.empty()) {
    std::fputs(parsed.output.c_str(), stdout);
    return checkOutput(kExitSuccess, 0, false);
  }
  const CliOptions& options = parsed.options;
  // JSON on a terminal is still JSON: no live line between its objects.
  const OutputStyle style = options.json              ? OutputStyle::JsonLines
                            : isLiveTerminal(console) ? OutputStyle::LiveText
                                                      : OutputStyle::Text;
  TerminalWindow window(stdout, stderr, style);
  window.setOnTerminal(console.outputIsTerminal());
  window.setColumns(console.columns());
  window.setRows(console.rows());
  // A usage error is said like every other complaint: its echo of the
  // user's words filtered, and with --json as events that end in the result.
  if (!parsed.ok) {
    window.printError(parsed.error);
    window.showResult(options.command, kExitUsage);
    return checkOutput(kExitUsage, window.outputError(), window.outputFailureShown());
  }
  // What list and info write is their result, which -q keeps.
  const CommandRow* row = findCommandRow(options.command);
  const bool describes = row != nullptr && row->has(kDescribes);
  window.setQuiet(options.quiet && !describes);
  const int code = dispatchCommand(options, window);
  // What -q held back says why a run failed.
  if (code != kExitSuccess) window.showHeld();
  window.showResult(options.command, code);
  return checkOutput(code, window.outputError(), window.outputFailureShown());
}
