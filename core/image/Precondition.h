#pragma once

// Stops the program when a precondition of an internal operation does not
// hold, naming the failed expression on stderr. Unlike assert it stays active
// in release builds: a violated precondition is a programming error that must
// not go on to touch memory it does not own.
#define UPDATER_REQUIRE(expr) \
  ((expr) ? static_cast<void>(0) : ::preconditionFailed(#expr, __FILE__, __LINE__))

[[noreturn]] void preconditionFailed(const char* expression, const char* file, int line);
