#include "transport/replay/SessionTrace.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using json = nlohmann::json;

// The layout of the file; a reader refuses a layout it does not know.
constexpr int kTraceFormat = 1;

const TraceEvent::Kind kKinds[] = {TraceEvent::Kind::Open,    TraceEvent::Kind::Send, TraceEvent::Kind::Recv,
                                   TraceEvent::Kind::Discard, TraceEvent::Kind::Close, TraceEvent::Kind::Log,
                                   TraceEvent::Kind::Message, TraceEvent::Kind::Outcome};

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

// Reads the fields of one line; throws nlohmann's exceptions on a field
// that is missing or of the wrong type, which the caller turns into a line
// number.
bool readEvent(const json& line, TraceEvent& event, std::string& error) {
  const std::string name = line.at("event").get<std::string>();
  bool known = false;
  for (TraceEvent::Kind kind : kKinds) {
    if (name == traceKindName(kind)) {
      event.kind = kind;
      known = true;
    }
  }
  if (!known) {
    error = "unknown event '" + name + "'";
    return false;
  }
  event.atUs = line.at("t").get<int64_t>();
  event.tookUs = line.value("took", int64_t{0});
  auto report = [&](const char* key) {
    if (!bytesOfHex(line.at(key).get<std::string>(), event.report)) {
      error = std::string("'") + key + "' is not hexadecimal";
      return false;
    }
    return true;
  };
  switch (event.kind) {
    case TraceEvent::Kind::Open:
      event.vid = line.at("vid").get<unsigned>();
      event.pid = line.at("pid").get<unsigned>();
      event.argument = line.at("timeoutMs").get<int>();
      event.result = line.at("result").get<int>();
      return true;
    case TraceEvent::Kind::Send:
      event.result = line.at("result").get<int>();
      return report("report");
    case TraceEvent::Kind::Recv:
      event.argument = line.at("room").get<int>();
      event.result = line.at("result").get<int>();
      if (event.result <= 0) return true;
      if (!report("report")) return false;
      if (event.report.size() != static_cast<size_t>(event.result)) {
        error = "the report has " + std::to_string(event.report.size()) + " bytes, the result says " +
                std::to_string(event.result);
        return false;
      }
      return true;
    case TraceEvent::Kind::Discard:
      event.argument = line.at("waitMs").get<int>();
      event.result = line.at("dropped").get<int>();
      return true;
    case TraceEvent::Kind::Close: return true;
    case TraceEvent::Kind::Log:
    case TraceEvent::Kind::Message: event.text = line.at("text").get<std::string>(); return true;
    case TraceEvent::Kind::Outcome:
      event.result = line.at("exitCode").get<int>();
      event.text = line.at("message").get<std::string>();
      return true;
  }
  return false;
}

bool readHeader(const json& line, TraceHeader& header, std::string& error) {
  if (line.at("event").get<std::string>() != "header") {
    error = "the first line is no header";
    return false;
  }
  const int format = line.at("format").get<int>();
  if (format != kTraceFormat) {
    error = "format " + std::to_string(format) + " is not known to this program (it reads " +
            std::to_string(kTraceFormat) + ")";
    return false;
  }
  header.program = line.at("program").get<std::string>();
  header.command = line.at("command").get<std::string>();
  header.rules = line.at("rules").get<std::string>();
  const json& device = line.at("device");
  header.path = device.at("path").get<std::string>();
  header.vid = device.at("vid").get<unsigned>();
  header.pid = device.at("pid").get<unsigned>();
  header.product = device.at("product").get<std::string>();
  header.serial = device.at("serial").get<std::string>();
  header.timeoutMs = line.at("timeoutMs").get<int>();
  header.attempts = line.at("attempts").get<int>();
  header.imageSha256 = line.at("imageSha256").get<std::string>();
  header.configSha256 = line.at("configSha256").get<std::string>();
  return true;
}

}  // namespace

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
  std::istringstream in(text);
  int number = 0;
  bool headerRead = false;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string why;
    try {
      const json parsed = json::parse(line);
      if (!headerRead) {
        headerRead = readHeader(parsed, trace.header, why);
      } else {
        TraceEvent event;
        if (readEvent(parsed, event, why)) trace.events.push_back(std::move(event));
      }
    } catch (const json::exception& e) {
      why = e.what();
    }
    if (!why.empty()) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  if (!headerRead) {
    error = "no header: the file is empty";
    return false;
  }
  return true;
}

bool readTraceFile(const std::string& path, Trace& trace, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "can't be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parseTrace(text.str(), trace, error);
}

namespace {

// The writers alive, for flushAll.
std::mutex& writersMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<TraceWriter*>& writers() {
  static std::set<TraceWriter*> all;
  return all;
}

// A line of a call, made in place: one of these per report, so no
// document tree, no allocation and no character-by-character growth.
class CallLine {
 public:
  static constexpr size_t kMaxReport = 256;
  static constexpr size_t kRoom = 2 * kMaxReport + 256;

  explicit CallLine(char* text) : text_(text) {}

  void raw(const char* literal, size_t length) {
    std::memcpy(&text_[used_], literal, length);
    used_ += length;
  }
  template <size_t N>
  void raw(const char (&literal)[N]) {
    raw(literal, N - 1);
  }
  void number(int64_t value) {
    char digits[24];
    int n = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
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
    default: break;
  }
  return line.end();
}

// Whether the line tells more than that an exchange went as expected.
bool tellsSomething(const TraceEvent& event) {
  switch (event.kind) {
    case TraceEvent::Kind::Send: return event.result < 0;
    case TraceEvent::Kind::Recv: return event.result <= 0;
    case TraceEvent::Kind::Discard: return event.result != 0 || event.argument > 0;
    default: return true;
  }
}

}  // namespace

TraceWriter::TraceWriter(FILE* file) : file_(file) {
  std::lock_guard<std::mutex> lock(writersMutex());
  writers().insert(this);
}

TraceWriter::~TraceWriter() {
  {
    std::lock_guard<std::mutex> lock(writersMutex());
    writers().erase(this);
  }
  flush();
  if (file_) std::fclose(file_);
}

void TraceWriter::header(const TraceHeader& header) { line(headerJson(header).dump(), true); }

void TraceWriter::event(const TraceEvent& event) {
  switch (event.kind) {
    case TraceEvent::Kind::Log:
    case TraceEvent::Kind::Message:
    case TraceEvent::Kind::Outcome:
      // Text from the log, which may hold bytes that are not UTF-8.
      line(eventJson(event).dump(-1, ' ', false, json::error_handler_t::replace), true);
      return;
    default: break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_ || error_ != 0) return;
  char text[CallLine::kRoom];
  const size_t length = callLine(event, text);
  errno = 0;
  if (std::fwrite(text, 1, length, file_) != length) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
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
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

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
  bytes = std::move(result);
  return true;
}
