/*
 * Sets up and closes out the recordings of device sessions, and ends replays that diverge or are
 * interrupted. startRecordings picks a path per job, opens it through the caller's `open`, and
 * hands the job a writer with a header built from its settings and the digests; endRecordings
 * later asks the jobs for write errors and folds them into the exit code. refuseRecordingOverInput
 * has to run first, since startRecordings checks only files inside a folder against the inputs.
 * Both replay endings finish the window's output and flush the traces before the process goes.
 */
#include "cli/run/SessionRecording.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "cli/output/ExitCodes.h"
#include "cli/platform/SignalHold.h"
#include "cli/run/DeviceJob.h"
#include "cli/run/InterruptRequests.h"
#include "cli/run/UpdaterSteps.h"
#include "core/image/BinBuffer.h"
#include "transport/replay/Sha256.h"

namespace {

bool isFolder(const std::string& path) {
  // The error_code overload reports failure without throwing: a path that is missing or can't be
  // examined counts as no folder, and is then taken as a file name.
  std::error_code ignored;
  return std::filesystem::is_directory(std::filesystem::u8path(path), ignored);
}

// A name not yet taken in this run: two devices without a serial on one
// path never happen, but two with the same serial do.
std::string unique(const std::string& name, std::set<std::string>& taken) {
  // A second "SIM0001.jsonl" becomes "SIM0001.jsonl-2" and a third "SIM0001.jsonl-3": the number
  // follows the extension because the caller passes the finished file name.
  std::string candidate = name;
  for (int n = 2; !taken.insert(candidate).second; ++n) candidate = name + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

InputDigests inputDigests(const std::string& document, const UpdaterSession& loaded) {
  InputDigests digests;
  if (loaded.binBuffer.m_iBufferSize > 0) {
    digests.image = sha256Hex(loaded.binBuffer.m_pBuffer, static_cast<size_t>(loaded.binBuffer.m_iBufferSize));
  }
  digests.config = sha256Hex(document);
  return digests;
}

std::string recordingFileName(const HIDDeviceInfo& device) {
  std::string name = device.serial.empty() ? device.path : device.serial;
  for (char& c : name) {
    // Fixed ASCII ranges keep the locale out of it, and each byte of a multi-byte UTF-8 character
    // becomes its own '_'.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    if (!plain) c = '_';
  }
  // A leading dot hides the file, and "." and ".." are no names at all.
  while (!name.empty() && name.front() == '.') name.front() = '_';
  // Only ASCII is left by now, so the cut can't split a character.
  if (name.size() > 100) name.resize(100);
  if (name.empty()) name = "device";
  // Windows opens its devices under these names, whatever follows the dot.
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Covers COM1 to COM9 and LPT1 to LPT9 in any case: "com3" ends as "_com3.jsonl", while "COM10"
  // has five characters and stays.
  const bool numbered = upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
                        upper[3] >= '1' && upper[3] <= '9';
  if (numbered || upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") name = "_" + name;
  return name + ".jsonl";
}

int refuseRecordingOverInput(const CliOptions& options, TerminalWindow& window) {
  if (options.recordPath.empty()) return kExitSuccess;
  return refuseOutputOverInput(options, options.recordPath, "the recording ", recordedImage(options), window);
}

int startRecordings(const CliOptions& options, const InputDigests& digests, const std::vector<DeviceJob*>& jobs,
                    TerminalWindow& window, const std::function<FILE*(const std::function<FILE*()>&)>& open) {
  if (options.recordPath.empty()) return kExitSuccess;
  const bool folder = isFolder(options.recordPath);
  if (!folder && jobs.size() > 1) {
    window.printError("--record " + options.recordPath + " is no folder: with several devices it names a folder" +
                      " that gets one file per device");
    return kExitUsage;
  }
  std::set<std::string> taken;
  for (DeviceJob* job : jobs) {
    const std::string file =
        folder ? (std::filesystem::u8path(options.recordPath) / unique(recordingFileName(job->info()), taken))
                     .u8string()
               : options.recordPath;
    const std::string image = recordedImage(options);
    // Has to come before the open, because "wb" empties a file that already exists.
    if (folder && refuseOutputOverInput(options, file, "the recording ", image, window) != kExitSuccess) {
      return kExitUsage;
    }
    FILE* stream = open([&file] { return openFileUtf8(file, "wb"); });
    // The first failure ends the loop; jobs handled before this one already have their recordings.
    if (stream == nullptr) {
      window.printError("can't write the recording '" + file + "'");
      return kExitSystem;
    }
    TraceHeader header;
    header.program = std::string("updater-cli ") + toolVersion();
    header.command = options.command;
    header.rules = job->rules();
    header.path = job->info().path;
    header.vid = job->info().vid;
    header.pid = job->info().pid;
    header.product = job->info().product;
    header.serial = job->info().serial;
    header.timeoutMs = job->config().m_TimeoutTime;
    header.attempts = job->config().m_ErrorReTryCount;
    header.imageSha256 = digests.image;
    header.configSha256 = digests.config;
    job->record(std::make_unique<TraceWriter>(stream), header, file);
  }
  return kExitSuccess;
}

int endRecordings(const CliOptions& options, const std::vector<DeviceJob*>& jobs, int code, TerminalWindow& window) {
  if (options.recordPath.empty()) return code;
  bool failed = false;
  for (DeviceJob* job : jobs) {
    const int error = job->recordingError();
    if (error == 0) continue;
    failed = true;
    window.printError("the recording '" + job->recordingFile() + "' is not whole: " + std::strerror(error));
  }
  // A run that failed on its own keeps its code, so a broken recording never hides the first
  // cause.
  return failed && code == kExitSuccess ? kExitSystem : code;
}

ReplayDivergedFn stopReplay(TerminalWindow& window, const std::string& command) {
  // The window is held by reference and has to outlive the returned function; the command is
  // copied.
  return [&window, command](const std::string& line) {
    // Whatever the program did next would be a guess at the device: the
    // run ends here, from the device's thread, as a second Ctrl-C ends it.
    window.endProgress();
    window.clearStatus();
    window.showHeld();
    window.printError(line);
    window.showResult(command, kExitReplayDiffers);
    // _Exit runs no destructors and need not flush open streams, so the traces have to be flushed
    // before it.
    TraceWriter::flushAll();
    std::_Exit(kExitReplayDiffers);
  };
}

void endInterruptedReplay(TerminalWindow& window, const std::string& command, int signal) {
  window.endProgress();
  window.clearStatus();
  window.showHeld();
  window.printError("replay ended by a request to end the program");
  // For SIGINT, which is 2, the result shows 130.
  window.showResult(command, interruptedExitCode(signal));
  TraceWriter::flushAll();
  endAsSignalled(signal);
}
