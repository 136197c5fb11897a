/*
 * Opens, reads and compares files by Win32 calls, with paths converted from UTF-8 to UTF-16 first.
 * For reading, a path passes an attribute check, the open and a type check, each of which can stop
 * it with a reason. The handle then either becomes a C stream or is read here into memory. The
 * comparisons use a separate kind of open that asks for no access to the contents, and match
 * volume and file index.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "cli/platform/InputFiles.h"
#include "core/image/Utf8ToUtf16.h"
#include "transport/win/WinHandle.h"

// The UTF-16 units are copied one by one into a wstring below, which keeps the text intact only if
// both types have the same size.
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
      // An unlisted code keeps its number, so 21 reads "Windows error 21".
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
  const std::wstring name(utf16.begin(), utf16.end());
  // CreateFileW, opened as below, refuses a directory with access denied, which would be reported
  // as "Permission denied"; asking first gives the true reason.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = reasonFor(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = "is a directory";
    return INVALID_HANDLE_VALUE;
  }
  // Sharing for writing lets a file be read that another program has open for writing. Sharing for
  // deletion is not granted, so the file can't be deleted or renamed while this handle is open.
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) reason = reasonFor(GetLastError());
  return handle;
}

bool isOpenRegularFile(const CWinHandle& file, std::string& reason) {
  if (!file.valid()) return false;  // reason already given
  // A console or NUL is a character device and a pipe has a type of its own, so neither passes as
  // a disk file.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    reason = "is not a regular file";
    return false;
  }
  return true;
}

}  // namespace

FileHandle openRegularFile(const std::string& path, std::string& reason) {
  CWinHandle file(openForReading(path, reason));
  if (!isOpenRegularFile(file, reason)) return nullptr;
  // Ownership moves in steps, from handle to descriptor to stream. If this step fails, the handle
  // is still owned by `file`, which closes it.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    reason = "can't be opened for reading";
    return nullptr;
  }
  file.release();  // the descriptor owns it now
  FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) {
    // Closing the descriptor closes the handle beneath it too.
    _close(fd);
    reason = "can't be opened for reading";
    return nullptr;
  }
  return FileHandle(stream);
}

bool readFileUpTo(const std::string& path, uint64_t limit, std::string& bytes, uint64_t& length,
                  std::string& reason) {
  CWinHandle file(openForReading(path, reason));
  if (!isOpenRegularFile(file, reason)) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    reason = reasonFor(GetLastError());
    return false;
  }
  length = size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
  // Too long is not a failure: the result is true, bytes stays untouched and length exceeds limit.
  if (length > limit) return true;
  std::string content;
  char chunk[65536];
  // With a limit of 100000, the first read wants 65536 bytes and, if it gets them, the second
  // wants 34465, one more than fits. Should that last byte arrive, the content is 100001 long and
  // is dropped below.
  while (content.size() <= limit) {
    const DWORD wanted =
        static_cast<DWORD>(std::min<uint64_t>(sizeof chunk, limit + 1 - content.size()));
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, wanted, &got, nullptr)) {
      reason = reasonFor(GetLastError());
      return false;
    }
    // A successful read of no bytes is the end of the file.
    if (got == 0) break;
    content.append(chunk, got);
  }
  length = content.size();
  if (length <= limit) bytes = std::move(content);
  return true;
}

// The file's identity on its volume; false for what has none (a console).
bool identityOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  // GetStdHandle returns null when the process has no standard output, so both values must be
  // ruled out.
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileInformationByHandle(handle, &info) != 0;
}

// The file `path` names, opened for nothing but its identity; invalid when
// there is none.
static HANDLE openForIdentity(const std::string& path) {
  std::u16string utf16;
  if (!utf8ToUtf16(path, utf16)) return INVALID_HANDLE_VALUE;
  const std::wstring name(utf16.begin(), utf16.end());
  // Access 0 asks for neither reading nor writing, so a file that others hold open without sharing
  // can still be identified. The backup flag is what lets a directory be opened.
  return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// An index is unique only within its volume, hence the serial number; the 64-bit index comes in
// two halves and both must match.
static bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool namesStandardOutput(const std::string& path) {
  if (path == "-") return true;
  CWinHandle named(openForIdentity(path));
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  // The standard output handle is borrowed and must not be put in a CWinHandle, which would close
  // it for the whole process.
  if (!identityOf(named.get(), a) || !identityOf(GetStdHandle(STD_OUTPUT_HANDLE), b)) return false;
  return sameIdentity(a, b);
}

bool sameFile(const std::string& a, const std::string& b) {
  // Both files stay open until the comparison is done, since an index may be used again once its
  // file is deleted.
  CWinHandle first(openForIdentity(a));
  CWinHandle second(openForIdentity(b));
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return identityOf(first.get(), x) && identityOf(second.get(), y) && sameIdentity(x, y);
}

// Text mode would turn every 0x0A byte of an image into CR LF.
FILE* standardOutputForBytes() {
  // Line ends are translated when the buffer is written out, so text printed earlier must leave
  // before the mode changes. The stream stays binary afterwards.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  return stdout;
}

PathSyntax hostPathSyntax() { return PathSyntax::Windows; }
