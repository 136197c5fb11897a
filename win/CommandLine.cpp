/*
 * Splits the command line with the system's own parser and frees the argument array on return.
 */
#include "win/CommandLine.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <memory>

namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* args) const { ::LocalFree(args); }
};

}  // namespace

bool debugSwitchGiven(const wchar_t* commandLine) {
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreeDeleter> args(::CommandLineToArgvW(commandLine, &count));
  // Index 0 is the program itself, so "updater.exe -debug" gives count 2 and matches.
  return args && count >= 2 && std::wcscmp(args.get()[1], L"-debug") == 0;
}
