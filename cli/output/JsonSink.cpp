/*
 * Passes each call of the sink to the json_events function that builds its object, then writes
 * that object and a newline to standard output through emit(). The one thing it remembers between
 * calls is the last waiting state it wrote, used to leave out repeats.
 */
#include "cli/output/JsonSink.h"

#include "cli/output/JsonEvents.h"

void JsonSink::emit(const std::string& event) { streams_.write(streams_.out(), event + "\n"); }

// The unnamed flag asks for standard error in text output; it is ignored here, and `kind` tells a
// reader what the line is.
void JsonSink::line(LineKind kind, bool, const std::string& text, const std::string& device) {
  emit(json_events::text(kind, text, device));
}

// Without the program's name in front: the event says whose line it is.
void JsonSink::errors(const std::vector<std::string>& lines) {
  for (const std::string& text : lines) emit(json_events::text(LineKind::Error, text));
}

void JsonSink::progressStep(const ProgressState& state, const std::string& device) {
  emit(json_events::progress(state, device));
}

void JsonSink::phase(UpdatePhase phase, const std::string& device) { emit(json_events::phase(phase, device)); }

void JsonSink::waiting(const std::string&, int secondsLeft, int present, int wanted) {
  // Told 5 seconds and 1 present three times over, this writes one event; 5 seconds with 2 present
  // then writes another.
  if (secondsLeft == lastWaitSeconds_ && present == lastWaitPresent_) return;
  lastWaitSeconds_ = secondsLeft;
  lastWaitPresent_ = present;
  emit(json_events::waiting(secondsLeft, present, wanted));
}

void JsonSink::device(const HIDDeviceInfo& device) { emit(json_events::device(device)); }

void JsonSink::timing(const RoundTripSummary& summary, const std::string& device) {
  emit(json_events::timing(summary.reports, summary.medianUs, summary.p99Us, device));
}

void JsonSink::outcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
                       double seconds) {
  emit(json_events::outcome(device, exitCode, result, detail, seconds));
}

void JsonSink::result(const std::string& command, int exitCode, const HIDDeviceInfo* device) {
  emit(json_events::result(command, exitCode, device));
}
