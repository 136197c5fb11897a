/*
 * Turns text from a run into time figures. phasesFromLines passes each line to announcedPhase,
 * notes when each phase was first announced and subtracts neighbouring times. The two /proc
 * parsers stand apart from that: they share no state with it and take text already read, so they
 * open no files themselves.
 */
#include "tests/usb_vm/RunPhases.h"

#include <cstdlib>
#include <map>
#include <sstream>

// A plain substring search, not a JSON parse: a space after a colon would keep a line from
// matching, and escapes in the value are not undone.
std::string announcedPhase(const std::string& line) {
  if (line.find("\"event\":\"phase\"") == std::string::npos) return "";
  const std::string key = "\"phase\":\"";
  const size_t from = line.find(key);
  if (from == std::string::npos) return "";
  const size_t to = line.find('"', from + key.size());
  return to == std::string::npos ? "" : line.substr(from + key.size(), to - from - key.size());
}

bool phasesFromLines(const std::vector<TimedLine>& lines, double exitAt, RunPhases& phases) {
  std::map<std::string, double> announced;
  double beforeConnect = -1;
  for (const TimedLine& line : lines) {
    const std::string phase = announcedPhase(line.text);
    if (phase.empty()) {
      // Each later line before "connect" overwrites the time, so the last one wins. With verify at
      // 1.0, a line at 1.4 and connect at 1.5, verification is 0.4 and open 0.1.
      if (announced.count("verify") && !announced.count("connect")) beforeConnect = line.at;
      continue;
    }
    // emplace keeps the first arrival, so a phase announced twice does not move its start.
    announced.emplace(phase, line.at);
  }
  // Checked before `phases` is written, so a false return leaves the caller's struct untouched.
  // "end" is not required.
  for (const char* phase : {"verify", "connect", "erase", "writing", "version"}) {
    if (!announced.count(phase)) return false;
  }
  // With no line between the two phases, verification becomes 0 and the whole gap counts as open.
  if (beforeConnect < 0) beforeConnect = announced["verify"];
  phases.start = announced["verify"];
  phases.verification = beforeConnect - announced["verify"];
  phases.open = announced["connect"] - beforeConnect;
  phases.handshake = announced["erase"] - announced["connect"];
  phases.erase = announced["writing"] - announced["erase"];
  phases.data = announced["version"] - announced["writing"];
  phases.finish = exitAt - announced["version"];
  return true;
}

long long cpuNanosFromSchedstat(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long long nanos = std::strtoll(begin, &end, 10);
  if (end == begin || nanos < 0 || (*end != ' ' && *end != '\n' && *end != '\0')) return -1;
  return nanos;
}

bool userSystemTicksFromStat(const std::string& text, long long& user, long long& system) {
  // The last parenthesis is the one that closes the name, since the name may hold others.
  const size_t name = text.rfind(')');
  if (name == std::string::npos) return false;
  // After the name: state (field 3) and on; utime and stime are fields 14
  // and 15.
  std::istringstream fields(text.substr(name + 1));
  std::string field;
  long long values[2] = {-1, -1};
  // Fields 14 and 15 land in values[0] and values[1]; a text that stops earlier leaves a -1 there,
  // which the check after the loop rejects.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number < 14) continue;
    char* end = nullptr;
    const long long value = std::strtoll(field.c_str(), &end, 10);
    if (end == field.c_str() || *end != '\0' || value < 0) return false;
    values[number - 14] = value;
  }
  if (values[0] < 0 || values[1] < 0) return false;
  user = values[0];
  system = values[1];
  return true;
}
