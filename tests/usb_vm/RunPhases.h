#pragma once

#include <string>
#include <vector>

// Where the time of one update goes, in seconds, so that what a run costs
// once (starting, verifying, opening, the handshake) stays apart from what
// it costs per data report: `data` runs from the first data report's send
// to the last one's answer.
struct RunPhases {
  double start = 0;         // the process starting, up to its first word
  double verification = 0;  // loading and verifying the image
  double open = 0;          // finding and opening the device
  double handshake = 0;     // the start code
  double erase = 0;
  double data = 0;
  double finish = 0;        // get version, end code, closing, exiting
  // The processor time the run's threads used in the data phase: what the
  // wall time of `data` spends in user space and the kernel rather than
  // waiting for the device, and what another guest on a busy host inflates
  // far less than the wall time.
  double dataCpu = 0;
  // The same split into user space and the kernel (in clock ticks of the
  // kernel's accounting, so to 10 ms a thread): where extra processor time
  // goes.
  double dataUser = 0;
  double dataSystem = 0;
};

// One line of the command's standard output and when it arrived, in seconds
// after the command was started.
struct TimedLine {
  double at = 0;
  std::string text;
};

// The phase a `--json` line of updater-cli announces ("verify", "connect",
// "erase", "writing", "version", "end"), or "" for any other line.
std::string announcedPhase(const std::string& line);

// The phases of a whole `updater-cli flash --json` run from the arrival of
// its lines and its exit. The updater announces each phase just before its
// first report goes out, and says nothing between its verdict on the image
// and the start code but opens the device, so the last line before
// "connect" ends the verification. False when a phase was never announced.
bool phasesFromLines(const std::vector<TimedLine>& lines, double exitAt, RunPhases& phases);

// The processor time in nanoseconds that a /proc/.../schedstat text says a
// task has run (its first field), or -1 when the text has none.
long long cpuNanosFromSchedstat(const std::string& text);

// The user and system time a /proc/.../stat text says a task has used, in
// clock ticks (its 14th and 15th fields, counted after the name in
// parentheses, which may itself hold spaces and parentheses); false when
// the text has no such fields.
bool userSystemTicksFromStat(const std::string& text, long long& user, long long& system);
