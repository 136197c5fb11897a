#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "cli/platform/Console.h"

struct Console::Saved {};

Console::Console() {
  // A reader that goes away (`updater-cli flash x.bin | head`) must not end
  // the program halfway through writing the device.
  std::signal(SIGPIPE, SIG_IGN);
  terminal_ = isatty(STDOUT_FILENO);
}

Console::~Console() = default;

std::vector<std::string> Console::arguments(int argc, char** argv) const {
  return std::vector<std::string>(argv + 1, argv + argc);
}

int Console::columns() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int Console::rows() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}
