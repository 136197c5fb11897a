/*
 * Reads input files on Windows for callers that pass a UTF-8 path and want either the bytes or a
 * short reason for the failure. Both public functions open the path through openForReading, hold
 * the handle in a CWinHandle and let isOpenRegularFile decide; one stops there, the other goes on
 * to read to the end. The reason is filled by the step that fails and is left as it was on
 * success.
 */
#include <windows.h>

#include "InputFiles.h"
#include "Utf8ToUtf16.h"
#include "WinHandle.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows paths are UTF-16");

namespace {

// The words the other platforms print for the same mistakes, so that the
// messages read alike everywhere.
std::string reasonFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_SHARING_VIOLATION:
      return "in use by another program";
    default:
      return "Windows error " + std::to_string(error);
  }
}

// Directories are refused by their attributes before anything is opened;
// devices such as NUL or COM1 open, and are refused by their type.
HANDLE openForReading(const std::string& path, std::string& reason) {
  std::u16string utf16;
  if (!utf8ToUtf16(path, utf16)) {
    reason = "is not a valid file name";
    return INVALID_HANDLE_VALUE;
  }
  // The Windows calls want wchar_t, so the code units are copied one by one; the static_assert
  // above guarantees that none is narrowed.
  const std::wstring name(utf16.begin(), utf16.end());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = reasonFor(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  // Without this test CreateFileW would refuse a directory with ERROR_ACCESS_DENIED, and the user
  // would read "Permission denied".
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = "is a directory";
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) reason = reasonFor(GetLastError());
  return handle;
}

bool isOpenRegularFile(const CWinHandle& file, std::string& reason) {
  if (!file.valid()) return false;  // reason already given
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    reason = "is not a regular file";
    return false;
  }
  return true;
}

}  // namespace

bool checkReadableFile(const std::string& path, std::string& reason) {
  const CWinHandle file(openForReading(path, reason));
  return isOpenRegularFile(file, reason);
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
  const CWinHandle file(openForReading(path, reason));
  if (!isOpenRegularFile(file, reason)) return false;
  std::string content;
  char chunk[65536];
  while (true) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      reason = reasonFor(GetLastError());
      return false;
    }
    if (got == 0) break;
    content.append(chunk, got);
  }
  // The caller's buffer changes here and not earlier, so a read that fails halfway leaves it
  // untouched.
  bytes = std::move(content);
  return true;
}
