#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "core/image/BinBuffer.h"
#include "core/image/FileStream.h"
#include "core/image/Utf8ToUtf16.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows paths are UTF-16");

// Windows opens files by narrow names in the ANSI code page, so anything
// beyond it is only reachable through the wide variant.
FILE* openFileUtf8(const std::string& path, const char* mode) {
  std::u16string widePath;
  std::u16string wideMode;
  if (!utf8ToUtf16(path, widePath) || !utf8ToUtf16(mode, wideMode)) return nullptr;
  const std::wstring pathW(widePath.begin(), widePath.end());
  const std::wstring modeW(wideMode.begin(), wideMode.end());
  return _wfopen(pathW.c_str(), modeW.c_str());
}

bool seekStream(FILE* stream, int64_t offset, int whence) {
  return _fseeki64(stream, offset, whence) == 0;
}

int64_t tellStream(FILE* stream) { return _ftelli64(stream); }

int64_t regularFileLength(FILE* stream) {
  struct _stat64 info {};
  if (stream == nullptr || _fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}
