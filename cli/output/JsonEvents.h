#pragma once

#include <string>

#include "cli/output/LineKind.h"
#include "cli/output/ProgressLine.h"
#include "cli/output/UpdatePhase.h"
#include "transport/PlatformHID.h"

// The objects of --json, one per line of standard output (JSON Lines). Each
// has an "event" that says what it is; the README lists them. Every one is
// built by the JSON library, never pasted together, and every text in it
// goes through printableText, as a text line does: control characters,
// bidirectional controls and bytes that are not UTF-8 become '?'.
//
// `device`: with several devices at once (flash --all) the device an event
// belongs to, added as "device"; empty for a command of one device.
namespace json_events {

// log, message, error, diagnostic: a line of text.
std::string text(LineKind kind, const std::string& text, const std::string& device = "");
// The update moved on to `phase` ("verify", "connect", ... "end").
std::string phase(UpdatePhase phase, const std::string& device = "");
// At each tenth of the image.
std::string progress(const ProgressState& state, const std::string& device = "");
// --wait: the seconds left; with --all also how many devices are there of
// how many wanted (both -1 otherwise).
std::string waiting(int secondsLeft, int present = -1, int wanted = -1);
// list: a device present.
std::string device(const HIDDeviceInfo& device);
// -v: the round trips summed up.
std::string timing(size_t reports, long long medianUs, long long p99Us, const std::string& device = "");
// flash --all: how one device fared, one per device before the result.
std::string outcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
                    double seconds);
// The end of the command, last: its exit code and its device (null when it
// had none, or several).
std::string result(const std::string& command, int exitCode, const HIDDeviceInfo* device);

}  // namespace json_events
