#include "cli/options/ExitCodeHelp.h"

#include <cstdio>

#include "cli/output/ExitCodes.h"

namespace {

// No default: the compiler names a code that has no meaning here.
const char* meaning(ExitCode code) {
  switch (code) {
    case kExitSuccess: return "success";
    case kExitInternal: return "internal error (the update worker could not be started)";
    case kExitUsage: return "bad usage: unknown command or option, missing or malformed argument";
    case kExitConfig: return "configuration error: --config unreadable or refused";
    case kExitImageRefused: return "image refused: missing, unreadable, not a file, or failed verification";
    case kExitNoDevice: return "device not found";
    case kExitHandshake: return "handshake failed: the device did not enter upgrade mode";
    case kExitUpdateFailed: return "update failed: a command of the update ran out of attempts";
    case kExitSystem: return "an output file or a listening port could not be used";
    case kExitAmbiguous: return "several devices match and none was chosen (--path, --serial)";
    case kExitWaitTimedOut: return "--wait: no matching device appeared in the time allowed";
    case kExitReplayDiffers:
      return "replay: the inputs, a call or the end of the run differ from the recording";
    case kExitVersionDiffers:
      return "written, but the device reports another version than the image's";
  }
  return nullptr;
}

}  // namespace

std::string exitCodeHelp() {
  std::string text = "Exit codes:";
  // The codes run from 0 without a gap; the first without a meaning ends them.
  for (int code = 0; const char* what = meaning(static_cast<ExitCode>(code)); ++code) {
    char line[160];
    std::snprintf(line, sizeof line, "\n %2d  %s", code, what);
    text += line;
  }
  // Not a code of the program's own: the status a shell gives any program a
  // signal ends.
  text += "\n\nA signal before anything is written ends the run at once with 128 + its number:\n"
          "130 Ctrl-C, 143 kill, 129 a closed terminal.";
  return text;
}
