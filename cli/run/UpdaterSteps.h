#pragma once

#include <cstdio>
#include <string>

#include "cli/device/DeviceSource.h"
#include "cli/device/DeviceWait.h"
#include "cli/options/CliOptions.h"
#include "cli/platform/InputFiles.h"
#include "cli/output/TerminalWindow.h"
#include "core/protocol/UpdaterSession.h"
#include "transport/HIDDevice.h"

class DeviceChoice;

// The command line speaks with the Windows program's texts, site numbers
// and rules, on every system it runs on.
constexpr Platform kCliPlatform = Platform::Windows;

// The desktop programs' steps as the command line runs them. Each returns an
// exit code (ExitCodes.h); kExitSuccess lets the next step go on.

// Start-up: loads --config or the built-in document with the Windows
// program's rules. The loader's startup message is shown when `showLines`
// is set; its corrections and an error line are always shown. `document`,
// when given, receives the document as it was read.
int loadConfiguration(const CliOptions& options, UpdaterSession& session, TerminalWindow& window,
                      bool showLines, std::string* document = nullptr);

// What --wait says it waits for when one device is wanted.
extern const char kWaitingForOneDevice[];

// Makes the source of devices that --device names and checks that it works
// with these inputs (a recording played back takes only its own): each
// input it refuses is a line.
int setUpDevices(const CliOptions& options, const UpdaterConfig& config, const InputDigests& digests,
                 DeviceChoice& choice, TerminalWindow& window);

// Sets up the device that --device, --path and --serial name; a choice that
// cannot be made is shown as its error lines. --wait passes its time on
// `clock`.
int chooseDevice(const CliOptions& options, const UpdaterConfig& config, const InputDigests& digests,
                 DeviceChoice& choice, TerminalWindow& window, const WaitClock& clock);

// Browse: loads the image named `path` from `file`, opened by the caller,
// and verifies it.
int browseStep(const std::string& path, FILE* file, UpdaterSession& session,
               TerminalWindow& window);

// flash and connect: the start-up message tells a person at the desktop
// programs what to do; a script, a log file or -q has no use for it.
bool startupMessageWanted(const CliOptions& options, const TerminalWindow& window);

// "1234:5678": the configured vendor and product ids, as lines name them.
std::string configuredIds(const UpdaterConfig& config);

// The image named on the command line, opened as a regular file; when it
// cannot be, one line says why and the handle is empty.
FileHandle openImage(const std::string& path, TerminalWindow& window);

// flash, with one device or several: opens the image, loads the
// configuration (its start-up message as startupMessageWanted says) and
// verifies the image into `session`; `digests` are those of both.
int prepareFlash(const CliOptions& options, UpdaterSession& session, TerminalWindow& window, InputDigests& digests);

// No output of a run overwrites one of its inputs. Before the output
// `path` is written (`what`: "the recording ", "" for the command's own
// output): kExitUsage after a line naming both when it is the same file as
// `image` (empty for none), the configuration or the recording played back;
// else kExitSuccess.
int refuseOutputOverInput(const CliOptions& options, const std::string& path, const std::string& what,
                          const std::string& image, TerminalWindow& window);

// The image of a run that records: flash's operand; connect has none.
std::string recordedImage(const CliOptions& options);
