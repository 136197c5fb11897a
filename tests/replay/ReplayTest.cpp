/*
 * Tests that a device session can be recorded line by line, read back, and replayed to a program
 * that must make the same calls again. On the recording side a scripted device sits inside the
 * recorder, both on one hand-moved clock, and the file it leaves is parsed and compared call by
 * call. On the replay side a session text is parsed into a trace, and a replay device answers
 * calls from it in order. Its waits and messages go to callbacks that just collect or drop them,
 * so the checks are on exact numbers and exact wording.
 */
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

// Builds a full 32-byte report with only its first two bytes set, so two reports can be told apart
// by those bytes while the rest stays zero.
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
  // Keeps a reference to the test's clock, not a copy. The recorder's time function reads the same
  // variable, so that variable has to outlive the device.
  explicit ScriptedDevice(int64_t& nowUs) : nowUs_(nowUs) {}

  int openResult = 1;
  std::vector<std::pair<int, Bytes>> reads;  // each recv's result and bytes, in turn
  int discardResult = 0;

  int open(int, int, int) override { return spend(5, openResult); }
  int send(const unsigned char*, int len) override { return spend(100, len); }
  int recv(unsigned char* buffer, int len) override {
    // Each recv takes the next scripted entry. at() throws when a test reads more often than it
    // scripted, so a surplus read fails the test instead of running past the vector.
    const auto read = reads.at(next_++);
    if (read.first > 0) {
      // Copies no more than the caller has room for. A result of 0 or -1 skips the copy, so the
      // caller's buffer stays as it was, which the recording test checks with its 0xEE fill.
      for (int i = 0; i < read.first && i < len; ++i) buffer[i] = read.second[static_cast<size_t>(i)];
    }
    // A read that brings nothing costs 1000 us, one with bytes or a failure 300 us, so the
    // recorded times also show which kind of read took place.
    return spend(read.first == 0 ? 1000 : 300, read.first);
  }
  // Takes the whole wait whatever the result: 50 ms moves the clock on by 50000 us.
  int discardPending(int waitMs) override { return spend(waitMs * 1000, discardResult); }
  void close() override { spend(7, 0); }

 private:
  // Moves the clock before the call returns, so a time taken before the call and one taken after
  // it differ by exactly this cost.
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
  // Only chooses the name. The file itself comes into being when the test opens the path for
  // writing.
  TempFile() {
    std::random_device random;
    path_ = (std::filesystem::temp_directory_path() / ("replay-test-" + std::to_string(random()) + ".jsonl"))
                .string();
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Opens the file anew at each call, apart from the writer's own handle, so it sees only what the
  // writer has already passed on to the file. The checks on flushing rest on this.
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::string path_;
};

// Fills the header with a value for each field the tests read back. The ids are those of the
// session text below, which has them in decimal: 0x1234 is 4660 and 0x5678 is 22136.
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

// Parses a text that is expected to be good. It returns a value, so it can't use ASSERT, which
// needs a void function: on a failure the test is marked as failed and goes on with whatever the
// trace holds.
Trace parsed(const std::string& text) {
  Trace trace;
  std::string error;
  EXPECT_TRUE(parseTrace(text, trace, error)) << error;
  return trace;
}

// The calls a program makes, as steps a test lists.
using Call = std::function<void(CHIDDevice&)>;
// The ids are fixed to those of the recorded session, so the time-out is all that can make this
// open differ. Like the other steps it drops the call's result; a difference shows in the replay's
// lines.
Call openWith(int timeoutMs) {
  return [timeoutMs](CHIDDevice& d) { d.open(0x1234, 0x5678, timeoutMs); };
}
// Captures the text by value because the step runs long after this function has returned. A text
// that is no hex fails the test, but ASSERT leaves only the lambda, so the steps after it still
// run.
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
  // The script has to be filled in before the device is moved into the recorder, since this
  // pointer is empty afterwards.
  auto inner = std::make_unique<ScriptedDevice>(now);
  inner->reads = {{32, report(0x55, 0x49)}, {0, {}}, {-1, {}}};
  inner->discardResult = 1;
  // Binary mode keeps each line end a single byte on Windows too. The header goes in before any
  // call is made, as the parser accepts nothing else as the first line.
  TraceWriter writer(std::fopen(file.path().c_str(), "wb"));
  writer.header(smallHeader());
  // The recorder takes its time from the variable the scripted device moves, so every time in the
  // file can be worked out in advance.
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
  // A fill that no scripted report contains: should a read without bytes write to the buffer, the
  // comparison after the failed read would show it.
  std::fill(std::begin(untouched), std::end(untouched), 0xEE);
  // ...and with a read that brought nothing, which is on the disk, with
  // every line before it, once its call has returned: a crash keeps them.
  EXPECT_EQ(device.recv(untouched, 32), 0);
  EXPECT_NE(file.text().find(R"("report":")" + hex(again)), std::string::npos);
  // The writer puts the result before the room, while the session text above has them the other
  // way round. The parser reads both, so the order of the fields carries no meaning.
  EXPECT_NE(file.text().find(R"("result":0,"room":32)"), std::string::npos);
  EXPECT_EQ(device.discardPending(50), 1);
  EXPECT_EQ(device.recv(untouched, 32), -1);
  EXPECT_EQ(Bytes(untouched, untouched + 32), Bytes(32, 0xEE));
  device.close();

  // No flush is asked for here and the writer is still open, so the lines of the last calls, the
  // close included, must have reached the file by themselves.
  const Trace trace = parsed(file.text());
  EXPECT_EQ(trace.header.serial, "B-7");
  EXPECT_EQ(trace.header.vid, 0x1234u);
  EXPECT_EQ(trace.header.configSha256, std::string(64, 'c'));
  // The argument is the time-out for an open, the room for a read and the wait in ms for a
  // discard. Sends and closes have none to compare, so their 0 is just a filler.
  struct Expected {
    TraceEvent::Kind kind;
    int64_t atUs;
    int64_t tookUs;
    int result;
    int argument;
    Bytes bytes;
  };
  // Each call begins where the one before it ended, as only the calls move the clock: the open at
  // 0 takes 5, the send at 5 takes 100, the read at 105 takes 300, so the second send begins at
  // 405. The 50 ms discard at 1505 puts the last read at 51505.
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
  // Has to stop the test on a mismatch, because the loop indexes the expected array by the trace's
  // count and would run past its end.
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
  // The speed divides each recorded duration and the fraction is dropped: at 4, 300 becomes 75, 5
  // becomes 1 and 7 becomes 1. Speed 0 asks for no wait at all. There are nine waits for nine
  // calls, as the log and outcome lines bring none.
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
    // The result comes from the recording and not from the length passed in: three bytes are sent
    // and 32 comes back, as the recorded send says.
    EXPECT_EQ(device.send(start.data(), 3), 32);
    unsigned char buffer[32] = {};
    EXPECT_EQ(device.recv(buffer, 32), 3);
    EXPECT_EQ(hexOf(buffer, 3), "5549f4");
    Bytes erase;
    ASSERT_TRUE(bytesOfHex("554fc1", erase));
    EXPECT_EQ(device.send(erase.data(), 3), 32);
    // Has room for 4 bytes where the recording had 32. Neither read brings any bytes, and the
    // replay does not take the smaller room for a difference. The contents must survive both
    // reads.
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
    // Open, three sends, three reads, a discard and a close make nine. The log line is passed
    // over, and the second close neither counts nor waits.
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
  // The number in a line counts calls, not lines of the recording. In the row that sends where the
  // recording read nothing, open, send, read and send are 1 to 4 although a log line lies between
  // them, so the second erase is compared with the read at 5. Each row's last call is the one that
  // differs.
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
    // Speed 0 and an empty wait function, as only the order and the contents of the calls matter
    // here.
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
    // A failed open gives 0, whereas the failed read, send and discard give -1.
    EXPECT_EQ(device.open(0x1234, 0x5678, 1000), 0);
    EXPECT_EQ(lines.size(), 1u);
  }
}

TEST(SessionTrace, RefusesAFileWithoutAHeaderAndNamesTheLine) {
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
      {"a header cut short", "\n" R"({"event":"header","format":1,"prog)", "line 2: the line is not a whole JSON "
                                                                          "object (cut short?)"},
      {"a header without its device", R"({"event":"header","format":1,"program":"p","command":"c","rules":"r"})",
       "line 1: 'device' is missing"},
      {"a device that is a number",
       R"({"event":"header","format":1,"program":"p","command":"c","rules":"r","device":7})",
       "line 1: 'device' is not an object"},
      {"a format that is a text", R"({"event":"header","format":"1"})",
       "line 1: 'format' is not a whole number from 0 to 2147483647"},
      {"no JSON at all", "{not json\n", "line 1: the line is not a whole JSON object (cut short?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    std::string error;
    EXPECT_FALSE(parseTrace(c.text, trace, error));
    EXPECT_EQ(error, c.error);
  }
}

// After the header, the first line that cannot be read ends the recording:
// the calls before it still play, and the replay names the line when it
// gets there. Every reason in this program's own words.
TEST(SessionTrace, EndsARecordingAtItsFirstUnreadableLine) {
  const std::string header =
      R"({"event":"header","format":1,"program":"p","command":"flash","rules":"Windows",)"
      R"("device":{"path":"x","vid":1,"pid":2,"product":"","serial":""},)"
      R"("timeoutMs":1000,"attempts":2,"imageSha256":"","configSha256":""})"
      "\n";
  const std::string open = R"({"event":"open","t":0,"took":5,"vid":1,"pid":2,"timeoutMs":1000,"result":1})" "\n";
  struct Case {
    const char* name;
    std::string line;
    const char* why;
  };
  // The numbers lie just outside their ranges: 65536 is one more than 16 bits hold, 256 one more
  // than an exit code may be, and 4294967296 would turn into 0 if it were cut to 32 bits. The
  // fifty nested arrays are whole JSON, so it is their depth that gets named. The long text fills
  // the line limit by itself, and the fields around it push the line over.
  const Case cases[] = {
      {"an unknown event", R"({"event":"reset","t":0})", "unknown event 'reset'"},
      {"a report that is no hex", R"({"event":"send","t":0,"took":1,"report":"55x4","result":2})",
       "'report' is not hexadecimal bytes of one report"},
      {"a read whose bytes disagree with its result", R"({"event":"recv","t":0,"took":1,"room":32,"result":4,)"
                                                      R"("report":"5549"})",
       "the report has 2 bytes, the result says 4"},
      {"a field missing", R"({"event":"send","t":0,"result":32,"report":"00"})", "'took' is missing"},
      {"a time that is a text", R"({"event":"open","t":"soon","took":1,"vid":1,"pid":2,"timeoutMs":1,"result":1})",
       "'t' is not a whole number from 0 to 1125899906842624"},
      {"a time before the start", R"({"event":"close","t":-1,"took":1})",
       "'t' is not a whole number from 0 to 1125899906842624"},
      {"a fraction", R"({"event":"close","t":1,"took":0.5})",
       "'took' is not a whole number from 0 to 1125899906842624"},
      {"a result beyond int", R"({"event":"send","t":0,"took":1,"report":"00","result":4294967296})",
       "'result' is not a whole number from -2147483648 to 2147483647"},
      {"an id beyond 16 bits", R"({"event":"open","t":0,"took":1,"vid":65536,"pid":2,"timeoutMs":1,"result":1})",
       "'vid' is not a whole number from 0 to 65535"},
      {"an exit code beyond a process's", R"({"event":"outcome","t":0,"exitCode":256,"message":""})",
       "'exitCode' is not a whole number from 0 to 255"},
      {"a text that is a number", R"({"event":"log","t":0,"text":5})", "'text' is not a text"},
      {"an array", "[1,2]", "the line is not a whole JSON object (cut short?)"},
      {"a line cut short", R"({"event":"send","t":0,"took":1,"rep)",
       "the line is not a whole JSON object (cut short?)"},
      {"a line too deep", std::string(50, '[') + std::string(50, ']'),
       "the line nests deeper than a line of a recording"},
      {"a line too long", R"({"event":"log","t":0,"text":")" + std::string(kMaxTraceLineBytes, 'x') + "\"}",
       "the line is longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    std::string error;
    // A second good open follows the bad line. Parsing still succeeds, but just one event is kept,
    // which shows that nothing after the bad line is taken up.
    ASSERT_TRUE(parseTrace(header + open + c.line + "\n" + open, trace, error)) << error;
    EXPECT_EQ(trace.events.size(), 1u);
    EXPECT_EQ(trace.badLine, 3);
    EXPECT_EQ(trace.badWhy, c.why);

    // The replay plays the open, then stops where the recording does.
    std::vector<std::string> lines;
    CReplayHIDDevice device(trace, 0, [](int64_t) {}, [&](const std::string& line) { lines.push_back(line); }, 1000);
    EXPECT_EQ(device.open(1, 2, 1000), 1);
    // A close is let through silently after a recorded close, but this recording ended without
    // one, so here it counts as a difference.
    device.close();
    EXPECT_EQ(lines, std::vector<std::string>{"replay stopped at exchange 2: this program closed the device, the "
                                              "recording ends there, at line 3: " +
                                              std::string(c.why)});
  }
}

// Every recorded call takes at most what the program lets it take, and a
// bit for a busy computer: a longer one stops the replay before any wait.
TEST(ReplayDevice, ARecordedCallLongerThanItMayTakeIsADifference) {
  const std::string header =
      R"({"event":"header","format":1,"program":"p","command":"flash","rules":"Windows",)"
      R"("device":{"path":"x","vid":1,"pid":2,"product":"","serial":""},)"
      R"("timeoutMs":1000,"attempts":2,"imageSha256":"","configSha256":""})"
      "\n";
  struct Row {
    const char* name;
    std::string line;
    Call call;
    std::string said;  // "" when it plays
  };
  // The two opens pin the limit to the microsecond: with a time-out of 1000 ms, 2000000 us plays
  // and 2000001 us does not. The message still says 2000 ms because the time is cut to whole
  // milliseconds. An open and a discard are held to the wait they were given, a read and a send to
  // the session's time-out.
  const Row rows[] = {
      {"an open within its time-out and the slack",
       R"({"event":"open","t":0,"took":2000000,"vid":1,"pid":2,"timeoutMs":1000,"result":1})",
       [](CHIDDevice& d) { d.open(1, 2, 1000); }, ""},
      {"an open longer than that",
       R"({"event":"open","t":0,"took":2000001,"vid":1,"pid":2,"timeoutMs":1000,"result":1})",
       [](CHIDDevice& d) { d.open(1, 2, 1000); },
       "replay stopped at exchange 1: the recording opened 0001:0002 (time-out 1000 ms) after 2000 ms, longer than "
       "its wait of 1000 ms allows"},
      {"a read longer than the time-out", R"({"event":"recv","t":0,"took":1000000000000,"room":32,"result":0})",
       read(),
       "replay stopped at exchange 1: the recording read nothing in time after 1000000000 ms, longer than the "
       "time-out of 1000 ms allows"},
      {"a discard longer than its wait", R"({"event":"discard","t":0,"took":3000000,"waitMs":500,"dropped":0})",
       discardWaiting(500),
       "replay stopped at exchange 1: the recording discarded waiting at most 500 ms after 3000 ms, longer than its "
       "wait of 500 ms allows"},
      {"a send longer than the time-out", R"({"event":"send","t":0,"took":2500000,"report":"00","result":1})",
       sendBytes("00"),
       "replay stopped at exchange 1: the recording sent 00 after 2500 ms, longer than the time-out of 1000 ms "
       "allows"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The recording holds this one call, so a difference is at exchange 1. A read, send or discard
    // is played without an open before it.
    const Trace trace = parsed(header + row.line + "\n");
    std::vector<std::string> lines;
    std::vector<int64_t> waits;
    CReplayHIDDevice device(trace, 1, [&](int64_t us) { waits.push_back(us); },
                            [&](const std::string& line) { lines.push_back(line); }, 1000);
    row.call(device);
    EXPECT_EQ(lines, row.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.said});
    // At speed 1 the call that plays waits once. The others must not have waited at all, or a
    // recorded time of 1000000000 ms would hold the program up before the replay stops.
    EXPECT_EQ(waits.size(), row.said.empty() ? 1u : 0u);
  }
}

// The end of a session is compared too: calls the recording goes on with,
// a close it does not have, and its outcome.
TEST(ReplayDevice, ComparesTheEndOfTheSessionWithTheRecordings) {
  const Trace trace = parsed(kSession);
  // The nine calls of the recorded session in order, so that playing the first n of them stops
  // right after exchange n.
  const std::vector<Call> whole = {openWith(1000),     sendBytes("554fc4"), read(),
                                   sendBytes("554fc1"), read(),             discardWaiting(500),
                                   sendBytes("554fc2"), read(),             closeIt()};
  struct Row {
    const char* name;
    size_t calls;  // of `whole`, in order
    int exitCode;
    std::string message;
    std::string said;
  };
  // The last row ends with the recorded exit code and message and is still reported: the calls
  // left over are looked at before the outcome. After seven calls the next one recorded is the
  // read with result -1, which the line describes as a device that had gone.
  const Row rows[] = {
      {"as recorded", whole.size(), 7, "Device download data Error(1276)", ""},
      {"another exit code", whole.size(), 0, "Device download data Error(1276)",
       "replay ended otherwise than recorded: this program with exit code 0 and \"Device download data "
       "Error(1276)\", the recording with exit code 7 and \"Device download data Error(1276)\""},
      {"another message", whole.size(), 7, "Update complete. New version is 77.77",
       "replay ended otherwise than recorded: this program with exit code 7 and \"Update complete. New version is "
       "77.77\", the recording with exit code 7 and \"Device download data Error(1276)\""},
      {"ended before the recording", 7, 7, "Device download data Error(1276)",
       "replay stopped after exchange 7: this program ended, the recording read from a device that had gone"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> lines;
    CReplayHIDDevice device(trace, 0, [](int64_t) {}, [&](const std::string& line) { lines.push_back(line); }, 1000);
    for (size_t i = 0; i < row.calls; ++i) whole[i](device);
    device.ended(row.exitCode, row.message);
    EXPECT_EQ(lines, row.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.said});
  }

  // Without its close or its outcome the recording is not the session's.
  std::string cut = kSession;
  // Cuts out exactly one line with its line end. The text must match the session's close line to
  // the byte, since its length decides how much is removed.
  cut.erase(cut.find(R"({"event":"close")"), std::string(R"({"event":"close","t":1500700,"took":7})" "\n").size());
  const Trace noClose = parsed(cut);
  std::vector<std::string> lines;
  CReplayHIDDevice device(noClose, 0, [](int64_t) {}, [&](const std::string& line) { lines.push_back(line); }, 1000);
  // Plays all calls but the close, so the close that follows is exchange 9. The outcome line is
  // still in the recording, but it is no call and can't answer one.
  for (size_t i = 0; i + 1 < whole.size(); ++i) whole[i](device);
  device.close();
  EXPECT_EQ(lines, std::vector<std::string>{"replay stopped at exchange 9: this program closed the device, the "
                                            "recording ends there"});

  std::string noOutcomeText = kSession;
  // The outcome is the last line, so erasing from its start to the end of the text leaves every
  // call in place.
  noOutcomeText.erase(noOutcomeText.find(R"j({"event":"outcome")j"));
  const Trace noOutcome = parsed(noOutcomeText);
  // Both replays write to this list, so it is emptied for the second one's line to stand alone.
  lines.clear();
  CReplayHIDDevice again(noOutcome, 0, [](int64_t) {}, [&](const std::string& line) { lines.push_back(line); }, 1000);
  for (const Call& call : whole) call(again);
  again.ended(7, "Device download data Error(1276)");
  EXPECT_EQ(lines, std::vector<std::string>{"replay stopped after exchange 9: this program ended with exit code 7 "
                                            "and \"Device download data Error(1276)\", the recording has no "
                                            "outcome"});
}

}  // namespace
