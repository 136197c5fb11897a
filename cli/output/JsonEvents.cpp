#include "cli/output/JsonEvents.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace json_events {

namespace {

using nlohmann::json;

std::string dumped(const json& event) { return event.dump(-1, ' ', false, json::error_handler_t::replace); }

json withDevice(json event, const std::string& device) {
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

std::string text(const char* event, const std::string& text, const std::string& device) {
  return dumped(withDevice(json{{"event", event}, {"text", text}}, device));
}

std::string phase(const std::string& phase, const std::string& device) {
  return dumped(withDevice(json{{"event", "phase"}, {"phase", phase}}, device));
}

std::string progress(const ProgressState& state, const std::string& device) {
  const double rate = state.writingSeconds > 0 ? static_cast<double>(state.bytesDone) / state.writingSeconds : 0.0;
  return dumped(withDevice(json{{"event", "progress"},
                                {"phase", state.phase},
                                {"percent", std::clamp(state.position, 0, 1000) / 10},
                                {"bytes", state.bytesDone},
                                {"total", state.bytesTotal},
                                {"rate", static_cast<long long>(rate)},
                                {"attempt", state.attempt}},
                           device));
}

std::string waiting(int secondsLeft, int present, int wanted) {
  json event{{"event", "waiting"}, {"seconds_left", secondsLeft}};
  if (present >= 0) event["present"] = present;
  if (wanted >= 0) event["wanted"] = wanted;
  return dumped(event);
}

std::string device(const HIDDeviceInfo& device) {
  json event = deviceObject(device);
  event["event"] = "device";
  return dumped(event);
}

std::string timing(size_t reports, long long medianUs, long long p99Us, const std::string& device) {
  return dumped(withDevice(
      json{{"event", "timing"}, {"reports", reports}, {"median_us", medianUs}, {"p99_us", p99Us}}, device));
}

std::string outcome(const std::string& device, int exitCode, const std::string& result, const std::string& detail,
                    double seconds) {
  return dumped(json{{"event", "outcome"},
                     {"device", device},
                     {"exit_code", exitCode},
                     {"result", result},
                     {"detail", detail},
                     {"seconds", seconds}});
}

std::string result(const std::string& command, int exitCode, const HIDDeviceInfo* device) {
  return dumped(json{{"event", "result"},
                     {"command", command},
                     {"exit_code", exitCode},
                     {"device", device ? deviceObject(*device) : json(nullptr)}});
}

}  // namespace json_events
