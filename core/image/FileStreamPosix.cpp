/*
 * Maps path opening, 64-bit positions and the length query directly onto POSIX stdio and fstat,
 * handing the path bytes on unconverted.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "core/image/BinBuffer.h"
#include "core/image/FileStream.h"

FILE* openFileUtf8(const std::string& path, const char* mode) {
  // fopen would stop at an embedded NUL and open some other file.
  if (path.find('\0') != std::string::npos) return nullptr;
  return std::fopen(path.c_str(), mode);
}

bool seekStream(FILE* stream, int64_t offset, int whence) {
  return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

int64_t tellStream(FILE* stream) { return static_cast<int64_t>(ftello(stream)); }

int64_t regularFileLength(FILE* stream) {
  struct stat info {};
  // The null test must come first, because fileno needs a real stream.
  if (stream == nullptr || fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}
