/*
 * Checks and reads files named on the command line through POSIX calls. Both functions open the
 * path first and then examine the open descriptor, so the file checked is the very file that gets
 * read, even if the name changes hands in between. A failed open travels as a negative descriptor
 * to isOpenRegularFile(), which turns errno into the reason.
 */
#include "InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool isOpenRegularFile(const FileDescriptor& fd, std::string& reason) {
  // errno still belongs to the open, since nothing has run in between that would change it.
  if (fd.get() < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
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
// waiting for a writer.
int openForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool checkReadableFile(const std::string& path, std::string& reason) {
  FileDescriptor fd(openForReading(path));
  return isOpenRegularFile(fd, reason);
}

bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
  FileDescriptor fd(openForReading(path));
  if (!isOpenRegularFile(fd, reason)) return false;
  std::string content;
  char chunk[65536];
  while (true) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      // A signal stopped the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      return false;
    }
    content.append(chunk, static_cast<size_t>(got));
  }
  // Handed over only at the end, so a failed read leaves `bytes` as it was.
  bytes = std::move(content);
  return true;
}
