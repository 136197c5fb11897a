#pragma once

#include <memory>
#include <string>
#include <vector>

// The program's standard streams and arguments as this platform hands them
// over. Created first in main(); what it changes comes back on destruction.
class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Standard output is a terminal that takes the control sequences of the
  // progress line.
  bool outputIsTerminal() const { return terminal_; }

  // The width of the terminal standard output shows on, in columns; 80
  // when it cannot be told.
  int columns() const;
  // Its height in rows; 24 when it cannot be told.
  int rows() const;

  // The arguments after the program's name, as UTF-8.
  std::vector<std::string> arguments(int argc, char** argv) const;

 private:
  struct Saved;  // what the platform needs to put back
  std::unique_ptr<Saved> saved_;
  bool terminal_ = false;
};
