/*
 * Builds each event as a JSON object and returns it as one line of text without a line break. The
 * public functions fill in the fields, withDevice() adds the device's name where there may be one,
 * and dumped() comes last. Since all of them end in dumped(), no event leaves without its texts
 * being filtered.
 */
#include "cli/output/JsonEvents.h"

#include <nlohmann/json.hpp>

#include "cli/output/PrintableText.h"

namespace json_events {

namespace {

using nlohmann::json;

// Every text in the event through the text lines' own filter, so that a
// "text" is exactly its text line: a reader that unescapes it (jq -r) gets
// no control character back that the text line would not carry.
void filterTexts(json& value) {
  // Walks down through nested objects and arrays, so the strings inside a result's "device" object
  // are reached too. Iterating over an object visits its values; the keys stay as they are.
  if (value.is_string()) {
    value = printableText(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (json& element : value) filterTexts(element);
  }
}

std::string dumped(json event) {
  filterTexts(event);
  // An indent of -1 keeps the object on one line, which JSON Lines needs. With the `replace`
  // handler, bytes that are not UTF-8 do not make dump() throw.
  return event.dump(-1, ' ', false, json::error_handler_t::replace);
}

json withDevice(json event, const std::string& device) {
  // An empty name leaves the key out altogether rather than writing "device":"".
  if (!device.empty()) event["device"] = device;
  return event;
}

json deviceObject(const HIDDeviceInfo& device) {
  return json{{"path", device.path},
              {"vid", device.vid},
              {"pid", device.pid},
              {"product", device.product},
              {"serial", device.serial}};
}

}  // namespace

std::string text(LineKind kind, const std::string& text, const std::string& device) {
  return dumped(withDevice(json{{"event", eventName(kind)}, {"text", text}}, device));
}

std::string phase(UpdatePhase phase, const std::string& device) {
  return dumped(withDevice(json{{"event", eventName(LineKind::Phase)}, {"phase", phaseName(phase)}}, device));
}

std::string progress(const ProgressState& state, const std::string& device) {
  return dumped(withDevice(json{{"event", eventName(LineKind::Progress)},
                                {"phase", phaseName(state.phase)},
                                {"percent", percentOf(state.position)},
                                {"bytes", state.bytesDone},
                                {"total", state.bytesTotal},
                                {"rate", static_cast<long long>(bytesPerSecond(state))},
                                {"attempt", state.attempt}},
                           device));
}

std::string waiting(int secondsLeft, int present, int wanted) {
  json event{{"event", eventName(LineKind::Waiting)}, {"seconds_left", secondsLeft}};
  // -1 means not given and leaves the key out; a count of 0 is still written, as "present":0.
  if (present >= 0) event["present"] = present;
  if (wanted >= 0) event["wanted"] = wanted;
  return dumped(event);
}

std::string device(const HIDDeviceInfo& device) {
  // The device's fields stand at the top level beside "event" here, while result() nests the same
  // object under "device".
  json event = deviceObject(device);
  event["event"] = eventName(LineKind::Device);
  return dumped(event);
}

std::string timing(size_t reports, long long medianUs, long long p99Us, const std::string& device) {
  return dumped(withDevice(json{{"event", eventName(LineKind::Timing)},
                                {"reports", reports},
                                {"median_us", medianUs},
                                {"p99_us", p99Us}},
                           device));
}

std::string outcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
                    double seconds) {
  // The name is set directly and not through withDevice(), so the "device" key is there even when
  // the name is empty.
  return dumped(json{{"event", eventName(LineKind::Outcome)},
                     {"device", device},
                     {"exit_code", exitCode},
                     {"result", result},
                     {"detail", detail},
                     {"seconds", seconds}});
}

std::string result(const std::string& command, int exitCode, const HIDDeviceInfo* device) {
  return dumped(json{{"event", eventName(LineKind::Result)},
                     {"command", command},
                     {"exit_code", exitCode},
                     {"device", device ? deviceObject(*device) : json(nullptr)}});
}

}  // namespace json_events
