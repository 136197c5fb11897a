/*
 * Writes and flushes in one step; flush() also checks the stream's error flag, which a failed
 * fwrite() sets.
 */
#include "cli/output/OutputStreams.h"

#include <cerrno>

void OutputStreams::write(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  flush(stream);
}

void OutputStreams::flush(FILE* stream) {
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return;
  int expected = 0;
  // The exchange works only from 0, so the first error number stays.
  if (stream == out_) outputError_.compare_exchange_strong(expected, errno ? errno : EIO);
}
