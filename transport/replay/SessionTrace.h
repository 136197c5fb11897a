#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// A device session as a file of JSON Lines: a header, one line per call on
// the device (and per line the updater logged), then the outcome. Written
// by CRecordingHIDDevice's writer as the session goes, read back whole by
// the replay.

// What the recording was made with.
struct TraceHeader {
  std::string program;  // "updater-cli 3.0.0.12"
  std::string command;  // "flash", "connect"
  std::string rules;    // the texts and rules in force: "Windows" or "macOS"
  std::string path;     // the device as it was found
  unsigned vid = 0;
  unsigned pid = 0;
  std::string product;
  std::string serial;
  int timeoutMs = 0;
  int attempts = 0;
  std::string imageSha256;   // empty when the command had no image
  std::string configSha256;  // of the configuration document as read
};

// One call on the device, a line of the log or a message shown, or the end.
struct TraceEvent {
  enum class Kind { Open, Send, Recv, Discard, Close, Log, Message, Outcome };
  Kind kind = Kind::Log;
  int64_t atUs = 0;     // microseconds since the recording began, when the call began
  int64_t tookUs = 0;   // how long the call took
  int result = 0;       // what the call returned; the exit code of an Outcome
  int argument = 0;     // open: the time-out; recv: the room; discard: its wait
  unsigned vid = 0;     // open
  unsigned pid = 0;
  std::vector<unsigned char> report;  // send: what was sent; recv: what was stored
  std::string text;     // Log, Message: the line; Outcome: the final message
};

struct Trace {
  TraceHeader header;
  std::vector<TraceEvent> events;  // in the order they happened, up to the first line that could not be read
  // The first line that could not be read (cut short, as by a crash or a
  // copy that stopped, or not a line of a recording) and why; 0 when every
  // line was read. The recording ends before it.
  int badLine = 0;
  std::string badWhy;
};

// What a recording may hold: a whole file of at most kMaxTraceBytes (more
// than a whole update of the largest image takes), each line at most
// kMaxTraceLineBytes (the writer shortens the texts it keeps to
// kMaxTraceTextBytes, so that its own lines always fit).
constexpr uint64_t kMaxTraceBytes = uint64_t{256} << 20;
constexpr size_t kMaxTraceLineBytes = size_t{1} << 20;
constexpr size_t kMaxTraceTextBytes = size_t{64} << 10;

// A text (a log line, a message) as a recording keeps it: at most
// kMaxTraceTextBytes, and bytes that are not UTF-8 replaced.
std::string recordedText(const std::string& text);

// "Open", "send", ...: the names the file uses.
const char* traceKindName(TraceEvent::Kind kind);

// Reads a whole recording, of at most kMaxTraceBytes. False with `error`
// naming the line at fault when there is no header to play it by; a line
// after the header that cannot be read ends the recording there (badLine),
// so that the calls before it still play. Every error is said in this
// program's own words.
bool parseTrace(const std::string& text, Trace& trace, std::string& error);

// Writes one recording. A line that tells something (the open and the close,
// a read that brought nothing, a failed write, a discard that dropped or
// waited, every log line and message, the outcome) is on the disk when the
// call that wrote it returns, with every line before it. The exchanges that
// went as expected, thousands in a download, wait in the stream's buffer
// until then or until flush(), which the update's timer calls every 100 ms:
// a report costs no system call, and a crash loses at most the plain
// exchanges of the last moment. Calls may come from several threads (a
// job's device and its log run on its thread, the timer flushes).
class TraceWriter {
 public:
  // Takes `file`, open for writing, and closes it when destroyed.
  explicit TraceWriter(FILE* file);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void header(const TraceHeader& header);
  void event(const TraceEvent& event);
  void flush();
  // Every writer alive, flushed: for a program about to end at once
  // (std::_Exit), which flushes no stream by itself.
  static void flushAll();
  // The system's error number of the first line that could not be
  // written (the disk full, the file gone), 0 while every line arrived.
  // The run goes on without the rest: a recording never stops an update.
  int error() const;

 private:
  void line(const std::string& text, bool flush);
  void flushLocked();

  mutable std::mutex mutex_;
  FILE* file_;
  int error_ = 0;
};

// "0a1b..." for bytes, and back; false for anything but pairs of hex digits.
std::string hexOf(const unsigned char* bytes, size_t size);
bool bytesOfHex(const std::string& hex, std::vector<unsigned char>& bytes);
