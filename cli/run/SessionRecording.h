#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/device/DeviceSource.h"
#include "cli/options/CliOptions.h"
#include "cli/output/TerminalWindow.h"
#include "core/protocol/UpdaterSession.h"

class DeviceJob;

// --record: each device's session in a file of its own, so that a user
// whose update failed can send what their device did, and anyone can play
// it back with --device replay:FILE.

// The digests a recording is tied to: the image loaded (none for connect)
// and the configuration document as it was read.
InputDigests inputDigests(const std::string& document, const UpdaterSession& loaded);

// --record naming one of the run's inputs (the image, the configuration,
// the recording played back): kExitUsage after a line naming both, before
// anything is read; else kExitSuccess. A file in a folder --record names is
// checked by startRecordings.
int refuseRecordingOverInput(const CliOptions& options, TerminalWindow& window);

// Opens a recording for each job and writes its header, before any device
// is touched: into the file --record names, or when it names a folder, into
// a file per device there (named by recordingFileName). Several devices
// with a file that is no folder are refused. kExitSuccess (also without
// --record), or an exit code after a line that says why. Each file is
// opened through `open` (which may watch for signals meanwhile: a FIFO
// blocks until it has a reader).
int startRecordings(const CliOptions& options, const InputDigests& digests, const std::vector<DeviceJob*>& jobs,
                    TerminalWindow& window, const std::function<FILE*(const std::function<FILE*()>&)>& open);

// After the jobs: one line for each recording that could not be written
// whole. `code` (the run's) stays, unless the run succeeded: then the
// output file that could not be used makes it kExitSystem.
int endRecordings(const CliOptions& options, const std::vector<DeviceJob*>& jobs, int code, TerminalWindow& window);

// "SIM0001.jsonl", "_dev_hidraw3.jsonl": the device's serial, else its path,
// with every character that a file system could take amiss replaced.
std::string recordingFileName(const HIDDeviceInfo& device);

// A replay asked to end by `signal` (Ctrl-C and its kin): it touches no
// device, so it ends at once, with a line and the result, as the signal
// would have ended it.
[[noreturn]] void endInterruptedReplay(TerminalWindow& window, const std::string& command, int signal);

// What a replay does at the first report that differs from its recording:
// the line, the end of the command, and the exit code, at once.
ReplayDivergedFn stopReplay(TerminalWindow& window, const std::string& command);
