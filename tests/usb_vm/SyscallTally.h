#pragma once

#include <istream>
#include <map>
#include <string>

// The system calls a program made in one stretch of its run, counted from
// the trace `strace -f -s 256 -o FILE` writes: one line per call, each
// thread's id first. The stretch is marked by the program's own output: it
// begins after the call whose line holds `begin` (a write of a line the
// program prints anyway) and ends at the call whose line holds `end`; the
// two marking calls are not counted. A call that another thread's line
// interrupted ("<unfinished ...>", then "<... NAME resumed>") is counted
// once; signals and exits are not calls.
struct SyscallTally {
  bool begun = false;  // the begin mark was seen
  bool ended = false;  // the end mark was seen after it
  long inside = 0;     // calls between the marks
  long outside = 0;    // every other call of the run, the marks among them
  std::map<std::string, long> byName;  // the calls between the marks, by name
  std::map<long, long> byThread;       // the calls between the marks, by thread id
  // Of those, the writes to the standard output by thread: the program's
  // own progress lines, a few per run whatever the number of reports.
  std::map<long, long> outputByThread;

  // The calls between the marks of the thread that made the most of them:
  // in a run of exchanges, the thread that exchanges.
  long busiestThread() const;
  // The busiest thread's calls less its lines on the standard output: the
  // calls its exchanges made.
  long exchangeCalls() const;
};

SyscallTally tallySyscalls(std::istream& trace, const std::string& begin, const std::string& end);

// "write 4106, poll 4096, read 4096": the most frequent first.
std::string describeByName(const SyscallTally& tally);
