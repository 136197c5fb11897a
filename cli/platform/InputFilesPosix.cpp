/*
 * Opens, reads and compares files by POSIX calls. Both ways of reading a file open it first and
 * judge the open descriptor afterwards, so the checks and the reading concern the same file. One
 * then wraps the descriptor in a stream for the caller, the other reads it into memory here. The
 * comparisons open nothing: they look at device and inode numbers.
 */
#include "cli/platform/InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// An open file descriptor, closed when it goes out of scope unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: with -1 stored, the destructor closes nothing and the caller must see to
  // the descriptor.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool isOpenRegularFile(const FileDescriptor& fd, struct stat& info, std::string& reason) {
  // A failed open is reported here rather than where it happened, so nothing that could change
  // errno may come between the two.
  if (fd.get() < 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (::fstat(fd.get(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = "is a directory";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "is not a regular file";
    return false;
  }
  return true;
}

// Without blocking, so that a FIFO named by mistake is refused instead of
// waiting for a writer. A regular file is read the same either way.
int openForReading(const std::string& path) {
  // c_str() ends at the first zero byte, so "a\0b" would open "a". ENOENT gives such a name the
  // ordinary words for a missing file.
  if (path.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

FileHandle openRegularFile(const std::string& path, std::string& reason) {
  FileDescriptor fd(openForReading(path));
  struct stat info {};
  if (!isOpenRegularFile(fd, info, reason)) return nullptr;
  // The descriptor is only lent until fdopen succeeds; on failure the destructor still closes it.
  FILE* file = ::fdopen(fd.get(), "rb");
  if (file == nullptr) {
    reason = std::strerror(errno);
    return nullptr;
  }
  // From here fclose on the stream closes the descriptor; without the release it would be closed
  // twice.
  fd.release();
  return FileHandle(file);
}

bool readFileUpTo(const std::string& path, uint64_t limit, std::string& bytes, uint64_t& length,
                  std::string& reason) {
  FileDescriptor fd(openForReading(path));
  struct stat info {};
  if (!isOpenRegularFile(fd, info, reason)) return false;
  length = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  // True here means only that nothing failed: the caller must compare length with limit to learn
  // that bytes was not filled.
  if (length > limit) return true;
  std::string content;
  char chunk[65536];
  // Asking for one byte past the limit tells a full file from a grown one. With limit 10 and 10
  // bytes read, one more is wanted: none means the file fits, one makes length 11 and leaves bytes
  // as it was.
  while (content.size() <= limit) {
    const size_t wanted = static_cast<size_t>(
        std::min<uint64_t>(sizeof chunk, limit + 1 - content.size()));
    const ssize_t got = ::read(fd.get(), chunk, wanted);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before it delivered anything, so the same read is tried
      // again.
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      return false;
    }
    content.append(chunk, static_cast<size_t>(got));
  }
  length = content.size();
  if (length <= limit) bytes = std::move(content);
  return true;
}

bool namesStandardOutput(const std::string& path) {
  if (path == "-") return true;
  struct stat named {}, out {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &named) != 0) return false;
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  return named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

// Two equal spellings of a missing file give false, because both names must lead to an existing
// one.
bool sameFile(const std::string& a, const std::string& b) {
  if (a.find('\0') != std::string::npos || b.find('\0') != std::string::npos) return false;
  struct stat first {}, second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

FILE* standardOutputForBytes() { return stdout; }

PathSyntax hostPathSyntax() { return PathSyntax::Posix; }
