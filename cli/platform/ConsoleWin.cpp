#include <windows.h>
#include <shellapi.h>

#include "cli/platform/Console.h"
#include "core/config/WideText.h"

struct Console::Saved {
  UINT codePage = 0;  // 0: there is no console
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  bool modeChanged = false;
};

namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const { LocalFree(block); }
};

}  // namespace

// GetConsoleMode rather than _isatty, which also says yes for NUL.
Console::Console() : saved_(std::make_unique<Saved>()) {
  // The program's text is UTF-8.
  saved_->codePage = GetConsoleOutputCP();
  if (saved_->codePage != 0) SetConsoleOutputCP(CP_UTF8);
  saved_->output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetConsoleMode(saved_->output, &saved_->mode)) {
    // A console without the control sequences (before Windows 10) gets the
    // plain lines a pipe gets.
    saved_->modeChanged =
        SetConsoleMode(saved_->output, saved_->mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    terminal_ = saved_->modeChanged;
  }
}

Console::~Console() {
  if (saved_->modeChanged) SetConsoleMode(saved_->output, saved_->mode);
  if (saved_->codePage != 0) SetConsoleOutputCP(saved_->codePage);
}

// argv comes in the ANSI code page, which cannot hold every file name; the
// wide command line can.
std::vector<std::string> Console::arguments(int argc, char** argv) const {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(wideToUtf8(wide.get()[i]));
  return args;
}

int Console::columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? width : 80;
}

int Console::rows() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 24;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  return height > 0 ? height : 24;
}
