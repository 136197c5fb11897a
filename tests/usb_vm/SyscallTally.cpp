/*
 * Reads a trace once, line by line, and sorts each started call into before, between or after two
 * marks. callName decides whether a line counts as a call at all, and threadId gives the key for
 * the per-thread maps. The member functions and describeByName then work only from the finished
 * maps.
 */
#include "tests/usb_vm/SyscallTally.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The thread id a trace line starts with, 0 when it has none.
long threadId(const std::string& line) { return std::atol(line.c_str()); }

// The name of the call a trace line starts, or "" when the line starts none
// (a resumed call, a signal, an exit).
std::string callName(const std::string& line) {
  size_t at = 0;
  while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  // "17 poll(" gives "poll". A line without a parenthesis, or with one directly after the id,
  // starts no call.
  const size_t open = line.find('(', at);
  if (open == std::string::npos || open == at) return "";
  const std::string name = line.substr(at, open - at);
  // Rejects text such as "<... poll resumed>" or "--- SIGCHLD {...", whose characters before a
  // parenthesis are not all part of a name.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
  return plain ? name : "";
}

}  // namespace

SyscallTally tallySyscalls(std::istream& trace, const std::string& begin, const std::string& end) {
  SyscallTally tally;
  std::string line;
  bool counting = false;
  while (std::getline(trace, line)) {
    const std::string name = callName(line);
    if (name.empty()) continue;
    // `begun` stays true, so only the first match opens the stretch; a later line holding the same
    // text is counted like any other call.
    if (!tally.begun && line.find(begin) != std::string::npos) {
      tally.begun = counting = true;
      ++tally.outside;
      continue;
    }
    // Looked for only while counting, so an end text ahead of the begin mark is ignored. Without
    // an end mark, counting runs to the last line and `ended` stays false.
    if (counting && line.find(end) != std::string::npos) {
      tally.ended = true;
      counting = false;
      ++tally.outside;
      continue;
    }
    if (counting) {
      ++tally.inside;
      ++tally.byName[name];
      ++tally.byThread[threadId(line)];
      // These writes are also in byThread, which lets exchangeCalls subtract them. The comma keeps
      // descriptors such as 12 from matching.
      if (name == "write" && line.find("write(1,") != std::string::npos) ++tally.outputByThread[threadId(line)];
    } else {
      ++tally.outside;
    }
  }
  return tally;
}

long SyscallTally::busiestThread() const {
  long most = 0;
  for (const auto& entry : byThread) most = std::max(most, entry.second);
  return most;
}

// If the busiest thread made 4100 calls and 4 of them were output writes, the result is 4096. On a
// tie the lowest thread id wins, because the map is ordered and the comparison is strict.
long SyscallTally::exchangeCalls() const {
  long most = -1, busiest = 0;
  for (const auto& [thread, calls] : byThread) {
    if (calls > most) {
      most = calls;
      busiest = thread;
    }
  }
  if (most < 0) return 0;
  const auto output = outputByThread.find(busiest);
  return most - (output == outputByThread.end() ? 0 : output->second);
}

std::string describeByName(const SyscallTally& tally) {
  std::vector<std::pair<std::string, long>> names(tally.byName.begin(), tally.byName.end());
  // The pairs arrive in name order from the map, and the stable sort keeps that order among equal
  // counts.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  for (const auto& [name, count] : names) {
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  }
  return text;
}
