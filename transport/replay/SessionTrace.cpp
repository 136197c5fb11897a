/*
 * Writes and reads recordings of device sessions as text with one JSON object per line, the header
 * first and the events after it. When writing, TraceWriter builds text events with the JSON
 * library and device calls with CallLine in a stack buffer, and stops for good at its first write
 * error. When reading, parseTrace cuts the text into lines, refusedLine screens each before it is
 * parsed, and Fields checks the values, so bad input becomes a message instead of an exception. A
 * set of the living writers lets flushAll reach them; its mutex is always taken before a writer's
 * own.
 */
#include "transport/replay/SessionTrace.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <limits>
#include <set>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// The layout of the file; a reader refuses a layout it does not know.
constexpr int kTraceFormat = 1;

// readEvent finds a kind by running through this table, so a kind left out here is refused as
// unknown even though it can be written.
const TraceEvent::Kind kKinds[] = {TraceEvent::Kind::Open,    TraceEvent::Kind::Send, TraceEvent::Kind::Recv,
                                   TraceEvent::Kind::Discard, TraceEvent::Kind::Close, TraceEvent::Kind::Log,
                                   TraceEvent::Kind::Message, TraceEvent::Kind::Outcome};

// The library sorts the keys of an object, so the order in the file is alphabetical and not the
// one below. readHeader looks each key up by name.
json headerJson(const TraceHeader& header) {
  return json{{"event", "header"},
              {"format", kTraceFormat},
              {"program", header.program},
              {"command", header.command},
              {"rules", header.rules},
              {"device",
               {{"path", header.path},
                {"vid", header.vid},
                {"pid", header.pid},
                {"product", header.product},
                {"serial", header.serial}}},
              {"timeoutMs", header.timeoutMs},
              {"attempts", header.attempts},
              {"imageSha256", header.imageSha256},
              {"configSha256", header.configSha256}};
}

// Sets the layout of every event line. A field added to a device call here also has to go into
// callLine, at its alphabetical place, and into readEvent.
json eventJson(const TraceEvent& event) {
  json line{{"event", traceKindName(event.kind)}, {"t", event.atUs}};
  switch (event.kind) {
    case TraceEvent::Kind::Open:
      line["took"] = event.tookUs;
      line["vid"] = event.vid;
      line["pid"] = event.pid;
      line["timeoutMs"] = event.argument;
      line["result"] = event.result;
      break;
    case TraceEvent::Kind::Send:
      line["took"] = event.tookUs;
      line["report"] = hexOf(event.report.data(), event.report.size());
      line["result"] = event.result;
      break;
    case TraceEvent::Kind::Recv:
      line["took"] = event.tookUs;
      line["room"] = event.argument;
      line["result"] = event.result;
      // Left out when nothing arrived; readEvent asks for it under the same condition.
      if (event.result > 0) line["report"] = hexOf(event.report.data(), event.report.size());
      break;
    case TraceEvent::Kind::Discard:
      line["took"] = event.tookUs;
      line["waitMs"] = event.argument;
      line["dropped"] = event.result;
      break;
    case TraceEvent::Kind::Close: line["took"] = event.tookUs; break;
    case TraceEvent::Kind::Log:
    case TraceEvent::Kind::Message: line["text"] = event.text; break;
    case TraceEvent::Kind::Outcome:
      line["exitCode"] = event.result;
      line["message"] = event.text;
      break;
  }
  return line;
}

// Far more than any device of this protocol takes; what a recording's
// reports and times may be.
constexpr size_t kMaxReportBytes = 4096;
// About 35 years. It is also below 2^53, so a replay can turn such a time into a double without
// losing a microsecond.
constexpr int64_t kMaxMicroseconds = int64_t{1} << 50;
constexpr int64_t kMaxId = 0xFFFF;

// The fields of one line, each looked up and checked without exceptions:
// the first fault is kept, in this program's words, and every later read
// returns a harmless value.
class Fields {
 public:
  // Keeps a reference, so the JSON value must outlive this object; a temporary would leave it
  // dangling.
  explicit Fields(const json& object) : object_(object) {}

  const std::string& fault() const { return fault_; }
  // The text is the only sign of a fault, so fail must be given one that is not empty.
  bool ok() const { return fault_.empty(); }
  void fail(std::string why) {
    if (fault_.empty()) fault_ = std::move(why);
  }

  std::string text(const char* key) {
    const json* value = find(key);
    if (value == nullptr) return "";
    if (!value->is_string()) {
      fail(std::string("'") + key + "' is not a text");
      return "";
    }
    return value->get<std::string>();
  }

  // Returns low after any fault, so the result is within the range whatever the file holds. A vid
  // of 70000 against 0 to 65535 records a fault and yields 0; 1.5 or a quoted "5" matches neither
  // branch and ends the same way.
  int64_t number(const char* key, int64_t low, int64_t high) {
    const json* value = find(key);
    if (value == nullptr) return low;
    bool inside = false;
    int64_t n = 0;
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // int64_t maximum would wrap there.
    if (value->is_number_unsigned()) {
      const uint64_t u = value->get<uint64_t>();
      // Comparing with high first keeps the cast to int64_t from wrapping. This needs a high that
      // is not negative.
      inside = u <= static_cast<uint64_t>(high) && static_cast<int64_t>(u) >= low;
      n = static_cast<int64_t>(u);
    } else if (value->is_number_integer()) {
      n = value->get<int64_t>();
      inside = n >= low && n <= high;
    }
    if (!inside) {
      fail(std::string("'") + key + "' is not a whole number from " + std::to_string(low) + " to " +
           std::to_string(high));
      return low;
    }
    return n;
  }

  // The default range is that of int, so the cast loses nothing; limits passed in must stay inside
  // it.
  int whole(const char* key, int64_t low = std::numeric_limits<int>::min(),
            int64_t high = std::numeric_limits<int>::max()) {
    return static_cast<int>(number(key, low, high));
  }

  void report(const char* key, std::vector<unsigned char>& bytes) {
    const std::string hex = text(key);
    if (!ok()) return;
    // Two digits make a byte, so 4096 bytes allow 8192 characters. The length is checked before
    // any decoding, and bytes stays as it was on failure.
    if (hex.size() > 2 * kMaxReportBytes || !bytesOfHex(hex, bytes)) {
      fail(std::string("'") + key + "' is not hexadecimal bytes of one report");
    }
  }

  // The object under `key`, checked as the fields are.
  Fields object(const char* key) {
    // The result collects its own faults, which the caller has to carry over, as readHeader does.
    // After a fault here, it reads from an empty object.
    const json* value = find(key);
    if (value != nullptr && !value->is_object()) fail(std::string("'") + key + "' is not an object");
    return Fields(value != nullptr && value->is_object() ? *value : empty());
  }

 private:
  static const json& empty() {
    // Static because the Fields returned by object() goes on referring to it.
    static const json object = json::object();
    return object;
  }
  const json* find(const char* key) {
    // This is what turns every read after the first fault into a no-op, so callers can read all
    // fields and check once at the end.
    if (!ok()) return nullptr;
    const auto found = object_.find(key);
    if (found == object_.end()) {
      fail(std::string("'") + key + "' is missing");
      return nullptr;
    }
    return &*found;
  }

  const json& object_;
  std::string fault_;
};

// Fills event as it goes, even when a later field fails, so the caller must drop the event on
// false.
bool readEvent(const json& line, TraceEvent& event, std::string& error) {
  Fields fields(line);
  const std::string name = fields.text("event");
  bool known = false;
  for (TraceEvent::Kind kind : kKinds) {
    if (name == traceKindName(kind)) {
      event.kind = kind;
      known = true;
    }
  }
  // Cutting at 40 bytes can split a character; recordedText replaces the broken piece. With an
  // unknown name the kind keeps its initial value, but the fault makes the reads below do nothing.
  if (fields.ok() && !known) fields.fail("unknown event '" + recordedText(name.substr(0, 40)) + "'");
  event.atUs = fields.number("t", 0, kMaxMicroseconds);
  const bool call = event.kind != TraceEvent::Kind::Log && event.kind != TraceEvent::Kind::Message &&
                    event.kind != TraceEvent::Kind::Outcome;
  if (call) event.tookUs = fields.number("took", 0, kMaxMicroseconds);
  switch (event.kind) {
    case TraceEvent::Kind::Open:
      event.vid = static_cast<unsigned>(fields.number("vid", 0, kMaxId));
      event.pid = static_cast<unsigned>(fields.number("pid", 0, kMaxId));
      event.argument = fields.whole("timeoutMs");
      event.result = fields.whole("result");
      break;
    case TraceEvent::Kind::Send:
      event.result = fields.whole("result");
      fields.report("report", event.report);
      break;
    case TraceEvent::Kind::Recv:
      event.argument = fields.whole("room");
      event.result = fields.whole("result");
      if (fields.ok() && event.result > 0) {
        fields.report("report", event.report);
        // The replay copies bytes by the result without looking at the report's size, so the two
        // must agree: "00c4" goes only with a result of 2.
        if (fields.ok() && event.report.size() != static_cast<size_t>(event.result)) {
          fields.fail("the report has " + std::to_string(event.report.size()) + " bytes, the result says " +
                      std::to_string(event.result));
        }
      }
      break;
    case TraceEvent::Kind::Discard:
      event.argument = fields.whole("waitMs");
      event.result = fields.whole("dropped");
      break;
    case TraceEvent::Kind::Close: break;
    case TraceEvent::Kind::Log:
    case TraceEvent::Kind::Message: event.text = fields.text("text"); break;
    case TraceEvent::Kind::Outcome:
      event.result = fields.whole("exitCode", 0, 255);
      event.text = fields.text("message");
      break;
  }
  error = fields.fault();
  return fields.ok();
}

bool readHeader(const json& line, TraceHeader& header, std::string& error) {
  Fields fields(line);
  // A line without this key reads as an empty text and gets the same message.
  if (fields.text("event") != "header") {
    error = "the first line is no header";
    return false;
  }
  const int64_t format = fields.number("format", 0, std::numeric_limits<int>::max());
  // Checked before the other fields, so a file of another layout is refused for its format and not
  // for the first field it lacks. A missing format is itself a fault and is reported at the end.
  if (fields.ok() && format != kTraceFormat) {
    error = "format " + std::to_string(format) + " is not known to this program (it reads " +
            std::to_string(kTraceFormat) + ")";
    return false;
  }
  header.program = fields.text("program");
  header.command = fields.text("command");
  header.rules = fields.text("rules");
  Fields device = fields.object("device");
  header.path = device.text("path");
  header.vid = static_cast<unsigned>(device.number("vid", 0, kMaxId));
  header.pid = static_cast<unsigned>(device.number("pid", 0, kMaxId));
  header.product = device.text("product");
  header.serial = device.text("serial");
  // Adds where the fault was. If a field outside the device failed earlier, fail keeps that one.
  if (!device.ok()) fields.fail("in 'device': " + device.fault());
  header.timeoutMs = fields.whole("timeoutMs");
  header.attempts = fields.whole("attempts");
  header.imageSha256 = fields.text("imageSha256");
  header.configSha256 = fields.text("configSha256");
  error = fields.fault();
  return fields.ok();
}

// A line this program can look into: not too long, and no deeper than the
// objects a recording writes (a line of thousands of brackets would cost
// the parser's stack and time for nothing). Else why not.
std::string refusedLine(const std::string& line) {
  if (line.size() > kMaxTraceLineBytes) {
    return "the line is longer than " + std::to_string(kMaxTraceLineBytes) + " bytes";
  }
  // A header reaches depth 2, the line and its device. Brackets inside quoted text do not count,
  // so a log message may hold any number of them.
  int depth = 0;
  bool quoted = false;
  bool escaped = false;
  for (char c : line) {
    if (quoted) {
      // The character after a backslash is passed over, so \" does not end the text, while in \\"
      // the quote does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    if (depth > 3) return "the line nests deeper than a line of a recording";
  }
  return "";
}

// Reads one line into the trace; false with why when it cannot.
bool readLine(const std::string& line, bool headerRead, Trace& trace, std::string& why) {
  why = refusedLine(line);
  if (!why.empty()) return false;
  // With exceptions turned off, a syntax error comes back as a discarded value.
  const json parsed = json::parse(line, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    why = "the line is not a whole JSON object (cut short?)";
    return false;
  }
  if (!headerRead) return readHeader(parsed, trace.header, why);
  TraceEvent event;
  if (!readEvent(parsed, event, why)) return false;
  // Added only once all its fields have passed, so the trace never holds half an event.
  trace.events.push_back(std::move(event));
  return true;
}

}  // namespace

// These words are part of the file format, used for writing and for recognising a line. callLine
// spells out those of the calls itself, so a change must be made in both places.
const char* traceKindName(TraceEvent::Kind kind) {
  switch (kind) {
    case TraceEvent::Kind::Open: return "open";
    case TraceEvent::Kind::Send: return "send";
    case TraceEvent::Kind::Recv: return "recv";
    case TraceEvent::Kind::Discard: return "discard";
    case TraceEvent::Kind::Close: return "close";
    case TraceEvent::Kind::Log: return "log";
    case TraceEvent::Kind::Message: return "message";
    case TraceEvent::Kind::Outcome: return "outcome";
  }
  return "";
}

bool parseTrace(const std::string& text, Trace& trace, std::string& error) {
  trace = Trace{};
  if (text.size() > kMaxTraceBytes) {
    error = "is longer than " + std::to_string(kMaxTraceBytes) + " bytes";
    return false;
  }
  int number = 0;
  bool headerRead = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // One byte over the limit is enough for refusedLine to reject the line, without copying a huge
    // one whole.
    std::string line = text.substr(at, std::min(end - at, kMaxTraceLineBytes + 1));
    // After a last line without a line feed this lies one past the size, which ends the loop.
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped but have been counted, so the numbers match those an editor shows.
    if (line.empty()) continue;
    std::string why;
    if (readLine(line, headerRead, trace, why)) {
      headerRead = true;
      continue;
    }
    if (!headerRead) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    // The recording ends here; what came before it still plays.
    trace.badLine = number;
    trace.badWhy = why;
    return true;
  }
  // Reached only when the text is empty or has nothing but blank lines.
  if (!headerRead) {
    error = "no header: the file is empty";
    return false;
  }
  return true;
}

std::string recordedText(const std::string& text) {
  std::string kept = text;
  if (kept.size() > kMaxTraceTextBytes) {
    // The byte at end is the first one dropped. If it continues a character, end moves back to
    // that character's start, so a two-byte character across the limit goes entirely.
    size_t end = kMaxTraceTextBytes;
    // Not in the middle of a character.
    while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept.resize(end);
  }
  // Writing with the replace handler swaps invalid UTF-8 for the replacement character, and
  // parsing brings back plain text that can be written later without an exception.
  const json value = json::parse(json(kept).dump(-1, ' ', false, json::error_handler_t::replace), nullptr, false);
  return value.is_string() ? value.get<std::string>() : std::string();
}

namespace {

// The writers alive, for flushAll.
std::mutex& writersMutex() {
  static std::mutex mutex;
  return mutex;
}
// To be read or changed only with writersMutex held. Both are made on first use, so a writer
// created during static initialisation finds them ready.
std::set<TraceWriter*>& writers() {
  static std::set<TraceWriter*> all;
  return all;
}

// A line of a call, made in place: one of these per report, so no
// document tree, no allocation and no character-by-character growth.
class CallLine {
 public:
  static constexpr size_t kMaxReport = 256;
  // 512 characters for the digits of a report and 256 for names, numbers and punctuation. Nothing
  // below checks the bounds, so a new field must fit into those 256.
  static constexpr size_t kRoom = 2 * kMaxReport + 256;

  explicit CallLine(char* text) : text_(text) {}

  void raw(const char* literal, size_t length) {
    std::memcpy(&text_[used_], literal, length);
    used_ += length;
  }
  template <size_t N>
  void raw(const char (&literal)[N]) {
    // N counts the terminating zero, which must not get into the line.
    raw(literal, N - 1);
  }
  void number(int64_t value) {
    char digits[24];
    int n = 0;
    // Subtracting from an unsigned 0 also works for the smallest int64_t, whose plain negation
    // would overflow. The 20 digits it can take at most fit into digits.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Runs at least once, so 0 is written as "0". The digits come out lowest first, 305 as 5, 0,
    // 3, and are copied backwards below.
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) text_[used_++] = '-';
    while (n > 0) text_[used_++] = digits[--n];
  }
  template <size_t N>
  void field(const char (&name)[N], int64_t value) {
    raw(name);
    number(value);
  }
  // The room is the content of one report; a longer one is written as its
  // first kMaxReport bytes, which no report of this protocol reaches.
  void hex(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    raw(",\"report\":\"");
    const size_t count = bytes.size() < kMaxReport ? bytes.size() : kMaxReport;
    for (size_t i = 0; i < count; ++i) {
      text_[used_++] = kDigits[bytes[i] >> 4];
      text_[used_++] = kDigits[bytes[i] & 0xF];
    }
    text_[used_++] = '"';
  }
  // The line ends; its length.
  size_t end() {
    text_[used_++] = '}';
    text_[used_++] = '\n';
    return used_;
  }

 private:
  char* text_;  // kRoom bytes
  size_t used_ = 0;
};

// A call on the device, as eventJson would write it (keys in the same
// order), with its line end, into `text` of CallLine::kRoom bytes; its length.
size_t callLine(const TraceEvent& event, char* text) {
  CallLine line(text);
  switch (event.kind) {
    case TraceEvent::Kind::Open:
      line.raw("{\"event\":\"open\"");
      line.field(",\"pid\":", event.pid);
      line.field(",\"result\":", event.result);
      line.field(",\"t\":", event.atUs);
      line.field(",\"timeoutMs\":", event.argument);
      line.field(",\"took\":", event.tookUs);
      line.field(",\"vid\":", event.vid);
      break;
    case TraceEvent::Kind::Send:
      line.raw("{\"event\":\"send\"");
      line.hex(event.report);
      line.field(",\"result\":", event.result);
      line.field(",\"t\":", event.atUs);
      line.field(",\"took\":", event.tookUs);
      break;
    case TraceEvent::Kind::Recv:
      line.raw("{\"event\":\"recv\"");
      if (event.result > 0) line.hex(event.report);
      line.field(",\"result\":", event.result);
      line.field(",\"room\":", event.argument);
      line.field(",\"t\":", event.atUs);
      line.field(",\"took\":", event.tookUs);
      break;
    case TraceEvent::Kind::Discard:
      // "dropped" sorts before "event", so here it carries the opening brace.
      line.field("{\"dropped\":", event.result);
      line.raw(",\"event\":\"discard\"");
      line.field(",\"t\":", event.atUs);
      line.field(",\"took\":", event.tookUs);
      line.field(",\"waitMs\":", event.argument);
      break;
    case TraceEvent::Kind::Close:
      line.raw("{\"event\":\"close\"");
      line.field(",\"t\":", event.atUs);
      line.field(",\"took\":", event.tookUs);
      break;
    // The text kinds do not come here; TraceWriter::event sends them through eventJson.
    default: break;
  }
  return line.end();
}

// Whether the line tells more than that an exchange went as expected.
bool tellsSomething(const TraceEvent& event) {
  // Decides when event() flushes. A read of 64 bytes may wait in the stdio buffer, while a read
  // that timed out goes to the file at once, along with everything buffered before it.
  switch (event.kind) {
    case TraceEvent::Kind::Send: return event.result < 0;
    case TraceEvent::Kind::Recv: return event.result <= 0;
    case TraceEvent::Kind::Discard: return event.result != 0 || event.argument > 0;
    default: return true;
  }
}

}  // namespace

// Takes over the file, which the destructor closes. A null file makes every write do nothing.
TraceWriter::TraceWriter(FILE* file) : file_(file) {
  std::lock_guard<std::mutex> lock(writersMutex());
  writers().insert(this);
}

TraceWriter::~TraceWriter() {
  {
    // Leaves the set before anything else is torn down. flushAll holds this mutex while it
    // flushes, so it is either finished with this writer or no longer finds it.
    std::lock_guard<std::mutex> lock(writersMutex());
    writers().erase(this);
  }
  flush();
  if (file_) std::fclose(file_);
}

// Flushed at once, so the file can be identified even if the program ends abruptly.
void TraceWriter::header(const TraceHeader& header) { line(headerJson(header).dump(), true); }

void TraceWriter::event(const TraceEvent& event) {
  switch (event.kind) {
    case TraceEvent::Kind::Log:
    case TraceEvent::Kind::Message:
    case TraceEvent::Kind::Outcome: {
      // Text from the log, which may be long or hold bytes that are not UTF-8.
      TraceEvent kept = event;
      // Without this, dump() would throw on invalid UTF-8.
      kept.text = recordedText(event.text);
      // line() locks mutex_ itself, so this has to happen before the lock below is taken.
      line(eventJson(kept).dump(), true);
      return;
    }
    default: break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // After an error nothing more is written, so a recording ends at the failure and does not go on
  // after a gap.
  if (!file_ || error_ != 0) return;
  char text[CallLine::kRoom];
  const size_t length = callLine(event, text);
  // Cleared so that an old value is not taken for the cause; EIO stands in when the library sets
  // none.
  errno = 0;
  if (std::fwrite(text, 1, length, file_) != length) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  // The lock is already held, so calling flush() here would lock the same mutex twice.
  if (tellsSomething(event)) flushLocked();
}

void TraceWriter::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  flushLocked();
}

void TraceWriter::flushAll() {
  std::lock_guard<std::mutex> lock(writersMutex());
  for (TraceWriter* writer : writers()) writer->flush();
}

void TraceWriter::flushLocked() {
  // Expects the caller to hold mutex_.
  if (!file_ || error_ != 0) return;
  errno = 0;
  if (std::fflush(file_) != 0) error_ = errno != 0 ? errno : EIO;
}

int TraceWriter::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void TraceWriter::line(const std::string& text, bool flush) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_ || error_ != 0) return;
  errno = 0;
  // fputs stops at a zero byte, but dump() escapes control characters and writes no line breaks,
  // so the text goes out whole and as one line.
  if (std::fputs(text.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  if (flush) flushLocked();
}

std::string hexOf(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first, in lower case: 0xC4 becomes "c4".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

// Takes upper and lower case and reverses hexOf: "c4" gives 12 * 16 + 4 = 196. An odd length or
// any other character returns false.
bool bytesOfHex(const std::string& hex, std::vector<unsigned char>& bytes) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  std::vector<unsigned char> result;
  result.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    result.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  // Assigned only after all digits were valid, so a failure leaves the caller's bytes unchanged.
  bytes = std::move(result);
  return true;
}
