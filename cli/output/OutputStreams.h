#pragma once

#include <atomic>
#include <cstdio>
#include <string>

// Standard output and standard error as the command line writes them:
// every write flushed at once, and the first failure of standard output
// noted, so that a run whose output did not arrive does not end in success.
class OutputStreams {
 public:
  OutputStreams(FILE* out, FILE* err) : out_(out), err_(err) {}

  FILE* out() const { return out_; }
  FILE* err() const { return err_; }

  // `text` as it is, then flushed.
  void write(FILE* stream, const std::string& text);
  // Flushes `stream`, noting a failure of standard output.
  void flush(FILE* stream);

  // The error number of the first write to standard output that failed, or
  // 0 when every one arrived.
  int outputError() const { return outputError_.load(); }

 private:
  FILE* const out_;
  FILE* const err_;
  std::atomic<int> outputError_{0};
};
