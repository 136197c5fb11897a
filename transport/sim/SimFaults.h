#pragma once

#include <string>
#include <vector>

// The commands as the simulated loader tells them apart. The start code and
// the get version code are the same bytes; the loader counts a 0xC4 report as
// Version once it has erased its flash since entering upgrade mode.
enum class SimCommand { Start, Erase, Data, Version, End };

enum class SimFaultType {
  Refuse,          // answer with the command's refuse status, do nothing
  Silent,          // no answer at all; the host's read times out
  OtherStatus,     // answer with another command's accept status, do nothing
  NonzeroOffset3,  // carry the command out, but put 0x07 at offset 3
  Late,            // carry the command out, but answer only after lateMs,
                   // past the host's time-out; the reply then waits in the
                   // host's queue like any other, and the next report is
                   // answered right after it
  StaleVersion,    // carry the get version code out, but answer with the
                   // version the flash held before its erase (version only)
};

struct SimFault {
  SimFaultType type;
  SimCommand command;
  int count;     // reports of that command it applies to; -1: every one
  int skip = 0;  // reports of that command carried out normally before it starts
};

// What a simulated device does wrong. Faults of one command apply in the order
// they were added: "refuse data:1" then "silent data:1" refuses the first data
// report and ignores the second.
struct SimFaults {
  std::vector<SimFault> perCommand;
  int vanishAfter = -1;   // the device goes away after answering this many reports
  int reportTimeMs = 0;   // how long the device takes to answer each report
  // How long a Late reply takes; -1: half the configured time-out, at most
  // 500 ms, after that time-out (see CSimDevice).
  int lateMs = -1;
};

// Reads one fault option at args[index], in either form
// "--refuse erase:3" or "--refuse=erase:3":
//   --refuse CMD[:N]  --silent CMD[:N]  --other-status CMD[:N]
//   --nonzero-offset3 CMD[:N]  --late CMD[:N]  --stale CMD[:N] (CMD version)
//   --vanish-after K
//   --report-time-ms T  --late-ms T
// CMD is start, erase, data, version or end; without :N the fault applies to
// every report of that command. Returns the number of words used (1 or 2),
// 0 when args[index] is no fault option or index is past the end (nothing
// changed), -1 when it is one but malformed (`error` says why, nothing
// changed).
int parseSimFaultOption(const std::vector<std::string>& args, size_t index, SimFaults& faults,
                        std::string& error);

// Reads every word of args from `first` on as fault options, into faults.
// False at the first word that is no fault option ("unknown fault option
// 'WORD'") or a malformed one, with `error` saying which.
bool parseSimFaults(const std::vector<std::string>& args, size_t first, SimFaults& faults, std::string& error);

const char* simCommandName(SimCommand command);

// A fault option as a command line names it, for help texts.
struct SimFaultOption {
  const char* name;   // "--refuse"
  const char* value;  // what it takes: "CMD[:N]"
  const char* help;   // what it does; lines joined by '\n'
};

// Every option that parseSimFaultOption reads, in the order help lists them.
std::vector<SimFaultOption> simFaultOptions();
