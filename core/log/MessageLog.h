#pragma once

#include <string>

// The user's message log: an append-only list of lines shown in the main
// window (the Windows list box, the macOS table, the terminal, a recording
// log in tests).
//
// Thread rule: showLog may be called from the user-interface thread and from
// the update worker. A call from the worker returns only after the line has
// been appended, so lines keep the order of the calls across threads and the
// caller may drop its text as soon as the call returns. Implementations that
// live on a user-interface thread carry this out by handing the line over and
// waiting; the user-interface thread itself never waits for the worker.
class IMessageLog {
 public:
  virtual ~IMessageLog() = default;

  // Appends one line (UTF-8, no line end) and brings it into view.
  virtual void showLog(const std::string& line) = 0;
};
