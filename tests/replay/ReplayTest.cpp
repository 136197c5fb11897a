#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "transport/replay/RecordingHIDDevice.h"
#include "transport/replay/ReplayHIDDevice.h"
#include "transport/replay/SessionTrace.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes report(unsigned char first, unsigned char second) {
  Bytes bytes(32, 0);
  bytes[0] = first;
  bytes[1] = second;
  return bytes;
}

std::string hex(const Bytes& bytes) { return hexOf(bytes.data(), bytes.size()); }

// A device whose every call returns what the test scripted, and whose
// time is the test's: each call moves the shared clock on by its cost.
class ScriptedDevice : public CHIDDevice {
 public:
  explicit ScriptedDevice(int64_t& nowUs) : nowUs_(nowUs) {}

  int openResult = 1;
  std::vector<std::pair<int, Bytes>> reads;  // each recv's result and bytes, in turn
  int discardResult = 0;

  int open(int, int, int) override { return spend(5, openResult); }
  int send(const unsigned char*, int len) override { return spend(100, len); }
  int recv(unsigned char* buffer, int len) override {
    const auto read = reads.at(next_++);
    if (read.first > 0) {
      for (int i = 0; i < read.first && i < len; ++i) buffer[i] = read.second[static_cast<size_t>(i)];
    }
    return spend(read.first == 0 ? 1000 : 300, read.first);
  }
  int discardPending(int waitMs) override { return spend(waitMs * 1000, discardResult); }
  void close() override { spend(7, 0); }

 private:
  int spend(int64_t us, int result) {
    nowUs_ += us;
    return result;
  }
  int64_t& nowUs_;
  size_t next_ = 0;
};

// A file name of its own in the temporary folder, removed at the end (the
// suite also runs as a Windows build, which has no mkstemp).
class TempFile {
 public:
  TempFile() {
    std::random_device random;
    path_ = (std::filesystem::temp_directory_path() / ("replay-test-" + std::to_string(random()) + ".jsonl"))
                .string();
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::string path_;
};

TraceHeader smallHeader() {
  TraceHeader header;
  header.program = "updater-cli test";
  header.command = "flash";
  header.rules = "Windows";
  header.path = "/dev/hidraw3";
  header.vid = 0x1234;
  header.pid = 0x5678;
  header.product = "Bench Unit";
  header.serial = "B-7";
  header.timeoutMs = 1000;
  header.attempts = 2;
  header.imageSha256 = std::string(64, 'a');
  header.configSha256 = std::string(64, 'c');
  return header;
}

// The session the tests play: open, a command answered, a command whose
// answer came late (a read with nothing, then a discard that dropped it),
// the next command answered, a read from a device that had gone, close.
// Times in microseconds: when each call began and how long it took.
const char kSession[] =
    R"({"event":"header","format":1,"program":"updater-cli test","command":"flash","rules":"Windows",)"
    R"("device":{"path":"/dev/hidraw3","vid":4660,"pid":22136,"product":"Bench Unit","serial":"B-7"},)"
    R"("timeoutMs":1000,"attempts":2,"imageSha256":"aa","configSha256":"cc"})"
    "\n"
    R"({"event":"open","t":0,"took":5,"vid":4660,"pid":22136,"timeoutMs":1000,"result":1})"
    "\n"
    R"({"event":"send","t":10,"took":100,"report":"554fc4","result":32})"
    "\n"
    R"({"event":"recv","t":120,"took":300,"room":32,"result":3,"report":"5549f4"})"
    "\n"
    R"({"event":"log","t":430,"text":"Current version: vFF.FF"})"
    "\n"
    R"({"event":"send","t":440,"took":100,"report":"554fc1","result":32})"
    "\n"
    R"({"event":"recv","t":550,"took":1000000,"room":32,"result":0})"
    "\n"
    R"({"event":"discard","t":1000560,"took":500000,"waitMs":500,"dropped":1})"
    "\n"
    R"({"event":"send","t":1500570,"took":100,"report":"554fc2","result":32})"
    "\n"
    R"({"event":"recv","t":1500680,"took":20,"room":32,"result":-1})"
    "\n"
    R"({"event":"close","t":1500700,"took":7})"
    "\n"
    R"j({"event":"outcome","t":1500710,"exitCode":7,"message":"Device download data Error(1276)"})j"
    "\n";

Trace parsed(const std::string& text) {
  Trace trace;
  std::string error;
  EXPECT_TRUE(parseTrace(text, trace, error)) << error;
  return trace;
}

// The calls a program makes, as steps a test lists.
using Call = std::function<void(CHIDDevice&)>;
Call openWith(int timeoutMs) {
  return [timeoutMs](CHIDDevice& d) { d.open(0x1234, 0x5678, timeoutMs); };
}
Call sendBytes(std::string hexText) {
  return [hexText](CHIDDevice& d) {
    Bytes bytes;
    ASSERT_TRUE(bytesOfHex(hexText, bytes));
    d.send(bytes.data(), static_cast<int>(bytes.size()));
  };
}
Call read() {
  return [](CHIDDevice& d) {
    unsigned char buffer[32] = {};
    d.recv(buffer, 32);
  };
}
Call discardWaiting(int waitMs) {
  return [waitMs](CHIDDevice& d) { d.discardPending(waitMs); };
}
Call closeIt() {
  return [](CHIDDevice& d) { d.close(); };
}

TEST(RecordingDevice, WritesEachCallWithItsResultBytesAndTimeAsItReturns) {
  TempFile file;
  int64_t now = 0;
  auto inner = std::make_unique<ScriptedDevice>(now);
  inner->reads = {{32, report(0x55, 0x49)}, {0, {}}, {-1, {}}};
  inner->discardResult = 1;
  TraceWriter writer(std::fopen(file.path().c_str(), "wb"));
  writer.header(smallHeader());
  CRecordingHIDDevice device(std::move(inner), writer, [&now] { return now; });

  EXPECT_EQ(device.open(0x1234, 0x5678, 1000), 1);
  const Bytes sent = report(0x55, 0x4F);
  EXPECT_EQ(device.send(sent.data(), 32), 32);
  unsigned char buffer[32] = {};
  EXPECT_EQ(device.recv(buffer, 32), 32);
  EXPECT_EQ(Bytes(buffer, buffer + 32), report(0x55, 0x49));
  // A plain exchange reaches the disk at the next flush...
  writer.flush();
  EXPECT_NE(file.text().find(R"("report":")" + hex(report(0x55, 0x49))), std::string::npos);
  const Bytes again = report(0x55, 0x50);
  EXPECT_EQ(device.send(again.data(), 32), 32);
  unsigned char untouched[32];
  std::fill(std::begin(untouched), std::end(untouched), 0xEE);
  // ...and with a read that brought nothing, which is on the disk, with
  // every line before it, once its call has returned: a crash keeps them.
  EXPECT_EQ(device.recv(untouched, 32), 0);
  EXPECT_NE(file.text().find(R"("report":")" + hex(again)), std::string::npos);
  EXPECT_NE(file.text().find(R"("result":0,"room":32)"), std::string::npos);
  EXPECT_EQ(device.discardPending(50), 1);
  EXPECT_EQ(device.recv(untouched, 32), -1);
  EXPECT_EQ(Bytes(untouched, untouched + 32), Bytes(32, 0xEE));
  device.close();

  const Trace trace = parsed(file.text());
  EXPECT_EQ(trace.header.serial, "B-7");
  EXPECT_EQ(trace.header.vid, 0x1234u);
  EXPECT_EQ(trace.header.configSha256, std::string(64, 'c'));
  struct Expected {
    TraceEvent::Kind kind;
    int64_t atUs;
    int64_t tookUs;
    int result;
    int argument;
    Bytes bytes;
  };
  const Expected expected[] = {
      {TraceEvent::Kind::Open, 0, 5, 1, 1000, {}},
      {TraceEvent::Kind::Send, 5, 100, 32, 0, sent},
      {TraceEvent::Kind::Recv, 105, 300, 32, 32, report(0x55, 0x49)},
      {TraceEvent::Kind::Send, 405, 100, 32, 0, again},
      {TraceEvent::Kind::Recv, 505, 1000, 0, 32, {}},
      {TraceEvent::Kind::Discard, 1505, 50000, 1, 50, {}},
      {TraceEvent::Kind::Recv, 51505, 300, -1, 32, {}},
      {TraceEvent::Kind::Close, 51805, 7, 0, 0, {}},
  };
  ASSERT_EQ(trace.events.size(), std::size(expected));
  for (size_t i = 0; i < trace.events.size(); ++i) {
    SCOPED_TRACE(i);
    const TraceEvent& event = trace.events[i];
    EXPECT_EQ(event.kind, expected[i].kind);
    EXPECT_EQ(event.atUs, expected[i].atUs);
    EXPECT_EQ(event.tookUs, expected[i].tookUs);
    EXPECT_EQ(event.result, expected[i].result);
    if (event.kind != TraceEvent::Kind::Send && event.kind != TraceEvent::Kind::Close) {
      EXPECT_EQ(event.argument, expected[i].argument);
    }
    EXPECT_EQ(event.report, expected[i].bytes);
  }
}

TEST(ReplayDevice, AnswersTheRecordedCallsWithTheirResultsBytesAndTimes) {
  const Trace trace = parsed(kSession);
  struct Row {
    double speed;
    std::vector<int64_t> waits;
  };
  const Row rows[] = {
      {1, {5, 100, 300, 100, 1000000, 500000, 100, 20, 7}},
      {4, {1, 25, 75, 25, 250000, 125000, 25, 5, 1}},
      {0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.speed);
    std::vector<int64_t> waits;
    std::vector<std::string> lines;
    CReplayHIDDevice device(trace, row.speed, [&](int64_t us) { waits.push_back(us); },
                            [&](const std::string& line) { lines.push_back(line); }, 1000);
    EXPECT_EQ(device.open(0x1234, 0x5678, 1000), 1);
    Bytes start;
    ASSERT_TRUE(bytesOfHex("554fc4", start));
    EXPECT_EQ(device.send(start.data(), 3), 32);
    unsigned char buffer[32] = {};
    EXPECT_EQ(device.recv(buffer, 32), 3);
    EXPECT_EQ(hexOf(buffer, 3), "5549f4");
    Bytes erase;
    ASSERT_TRUE(bytesOfHex("554fc1", erase));
    EXPECT_EQ(device.send(erase.data(), 3), 32);
    unsigned char untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(device.recv(untouched, 4), 0);
    EXPECT_EQ(device.discardPending(500), 1);
    Bytes data;
    ASSERT_TRUE(bytesOfHex("554fc2", data));
    EXPECT_EQ(device.send(data.data(), 3), 32);
    EXPECT_EQ(device.recv(untouched, 4), -1);
    EXPECT_EQ(Bytes(untouched, untouched + 4), (Bytes{1, 2, 3, 4}));
    device.close();
    // Closing again, as a destructor does, after the recording has ended.
    device.close();
    EXPECT_EQ(lines, std::vector<std::string>{});
    EXPECT_EQ(waits, row.waits);
    EXPECT_EQ(device.played(), 9);
  }
}

// The first call that differs stops the replay with a line naming the
// exchange and both calls; every call after it fails at once, as on a
// device that went away.
TEST(ReplayDevice, StopsAtTheFirstCallThatDiffersFromTheRecording) {
  const Trace trace = parsed(kSession);
  struct Row {
    const char* name;
    std::vector<Call> calls;
    std::string line;
  };
  const Row rows[] = {
      {"another time-out", {openWith(2000)},
       "replay stopped at exchange 1: this program opened 1234:5678 (time-out 2000 ms), the recording opened "
       "1234:5678 (time-out 1000 ms)"},
      {"another report", {openWith(1000), sendBytes("554fc5")},
       "replay stopped at exchange 2: this program sent 554fc5, the recording sent 554fc4"},
      {"a read where the recording sent", {openWith(1000), read()},
       "replay stopped at exchange 2: this program read a report, the recording sent 554fc4"},
      {"a send where the recording read nothing",
       {openWith(1000), sendBytes("554fc4"), read(), sendBytes("554fc1"), sendBytes("554fc1")},
       "replay stopped at exchange 5: this program sent 554fc1, the recording read nothing in time"},
      {"another wait for the late reply",
       {openWith(1000), sendBytes("554fc4"), read(), sendBytes("554fc1"), read(), discardWaiting(0)},
       "replay stopped at exchange 6: this program discarded waiting at most 0 ms, the recording discarded "
       "waiting at most 500 ms"},
      {"closed early", {openWith(1000), sendBytes("554fc4"), closeIt()},
       "replay stopped at exchange 3: this program closed the device, the recording read 5549f4"},
      {"on past the end",
       {openWith(1000), sendBytes("554fc4"), read(), sendBytes("554fc1"), read(), discardWaiting(500),
        sendBytes("554fc2"), read(), closeIt(), sendBytes("554fc3")},
       "replay stopped at exchange 10: this program sent 554fc3, the recording ends there"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> lines;
    CReplayHIDDevice device(trace, 0, [](int64_t) {}, [&](const std::string& line) { lines.push_back(line); }, 1000);
    for (const Call& call : row.calls) call(device);
    EXPECT_EQ(lines, std::vector<std::string>{row.line});
    EXPECT_TRUE(device.hasDiverged());

    // From then on nothing is played, and nothing is said again.
    unsigned char buffer[32] = {7};
    EXPECT_EQ(device.recv(buffer, 32), -1);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(device.send(buffer, 32), -1);
    EXPECT_EQ(device.discardPending(0), -1);
    EXPECT_EQ(device.open(0x1234, 0x5678, 1000), 0);
    EXPECT_EQ(lines.size(), 1u);
  }
}

TEST(SessionTrace, RefusesAFileItCannotPlayAndNamesTheLine) {
  const std::string header =
      R"({"event":"header","format":1,"program":"p","command":"flash","rules":"Windows",)"
      R"("device":{"path":"x","vid":1,"pid":2,"product":"","serial":""},)"
      R"("timeoutMs":1000,"attempts":2,"imageSha256":"","configSha256":""})"
      "\n";
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"empty", "", "no header: the file is empty"},
      {"no header first", R"({"event":"close","t":0})" "\n", "line 1: the first line is no header"},
      {"a later format", R"({"event":"header","format":2})" "\n",
       "line 1: format 2 is not known to this program (it reads 1)"},
      {"an unknown event", header + R"({"event":"reset","t":0})" "\n", "line 2: unknown event 'reset'"},
      {"a report that is no hex", header + R"({"event":"send","t":0,"report":"55x4","result":2})" "\n",
       "line 2: 'report' is not hexadecimal"},
      {"a read whose bytes disagree with its result",
       header + "\n" + R"({"event":"recv","t":0,"room":32,"result":4,"report":"5549"})" "\n",
       "line 3: the report has 2 bytes, the result says 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    std::string error;
    EXPECT_FALSE(parseTrace(c.text, trace, error));
    EXPECT_EQ(error, c.error);
  }

  // A field missing or of the wrong type is named with its line too.
  for (const std::string& text : {header + R"({"event":"send","t":0,"result":32})" "\n",
                                  header + R"({"event":"open","t":"soon","vid":1,"pid":2,"timeoutMs":1,"result":1})"
                                           "\n",
                                  std::string("{not json\n")}) {
    Trace trace;
    std::string error;
    EXPECT_FALSE(parseTrace(text, trace, error)) << text;
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
  }
}

}  // namespace
