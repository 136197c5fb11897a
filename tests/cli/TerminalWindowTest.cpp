#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/output/BlockProgress.h"
#include "cli/output/LineKind.h"
#include "cli/output/OutputSink.h"
#include "cli/output/PrintableText.h"
#include "cli/output/ProgressLine.h"
#include "cli/output/TerminalWindow.h"

namespace {

// A temporary file standing in for a terminal or a pipe; the window writes
// to it through stdio as it would to stdout.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() { std::fclose(file_); }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  FILE* file() { return file_; }

  // What has reached the file so far, without flushing it first: whatever
  // the window left in stdio's buffer does not count.
  std::string written() {
    const long end = std::ftell(file_);
    std::string text(static_cast<size_t>(end), '\0');
    const int fd = fileno(file_);
    const ssize_t got = pread(fd, &text[0], text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
  }

 private:
  FILE* file_;
};

bool hasControlCharacters(const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\n') || u == 0x7F) return true;
  }
  return false;
}

ProgressState state(UpdatePhase phase, int position, double elapsed, double writing, long long done,
                    long long total, int attempt = 1) {
  ProgressState s;
  s.phase = phase;
  s.position = position;
  s.elapsedSeconds = elapsed;
  s.writingSeconds = writing;
  s.bytesDone = done;
  s.bytesTotal = total;
  s.attempt = attempt;
  return s;
}

TEST(ProgressLine, PhasePercentRateEtaAndElapsedInTheTerminalsWidth) {
  struct Case {
    const char* name;
    ProgressState state;
    int columns;
    std::string line;
  };
  // 102400 of 256000 bytes in 8 s of writing: 12.5 KiB/s, 12 s left.
  const ProgressState forty = state(UpdatePhase::Writing, 400, 9.0, 8.0, 102400, 256000);
  const Case cases[] = {
      {"80 columns: the bar takes the rest", forty, 80,
       "writing [" + std::string(13, '#') + std::string(21, '.') + "]  40%  12.5 KiB/s  ETA 00:12  00:09"},
      {"wide: the bar stops growing", state(UpdatePhase::Writing, 1000, 20.0, 20.0, 256000, 256000, 2), 200,
       "writing [" + std::string(40, '#') + "] 100%  12.5 KiB/s  ETA 00:00  00:20  attempt 2"},
      {"narrow: no bar, and nothing past the last column", forty, 40,
       std::string("writing  40%  12.5 KiB/s  ETA 00:12  00:09").substr(0, 39)},
      {"before the first block there is no rate", state(UpdatePhase::Erase, 0, 1.0, 0.0, 0, 256000), 60,
       "erase [" + std::string(17, '.') + "]   0%  0.0 KiB/s  ETA --:--  00:01"},
      {"positions outside the range stay in the bar", state(UpdatePhase::End, 1200, 1.0, 1.0, 16, 16), 60,
       "end [" + std::string(19, '#') + "] 100%  0.0 KiB/s  ETA 00:00  00:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = formatProgressLine(c.state, c.columns);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(static_cast<int>(line.size()), c.columns);
  }
}

TEST(ProgressLine, TheLineAtEachTenthIsWholeAndPlain) {
  EXPECT_EQ(formatProgressStep(state(UpdatePhase::Writing, 400, 9.0, 8.0, 102400, 256000)),
            "progress: writing  40%  100.0 of 250.0 KiB  12.5 KiB/s  ETA 00:12");
  EXPECT_EQ(formatProgressStep(state(UpdatePhase::Writing, 100, 2.0, 1.0, 1024, 10240, 3)),
            "progress: writing  10%  1.0 of 10.0 KiB  1.0 KiB/s  ETA 00:09  attempt 3");
}

// The core's bar can end a hair short of 1000; the count of accepted blocks
// is what says the whole image is written, and only when its size is known.
TEST(BlockProgress, TheWholeImageIsSettledByTheBlocksAcceptedNotByTheBar) {
  struct Case {
    const char* what;
    long long total;
    int blocks;
    int lastPosition;
    bool whole;
    int position;
    long long bytesDone;
  };
  const Case cases[] = {
      {"nothing accepted", 64, 0, 0, false, 0, 0},
      {"one block short", 64, 3, 750, false, 750, 48},
      {"every block, bar at 999", 64, 4, 999, true, 1000, 64},
      {"more blocks than the image", 64, 5, 1000, true, 1000, 64},
      {"size unknown", 0, 4, 999, false, 999, 64},
  };
  for (const Case& c : cases) {
    BlockProgress progress;
    progress.start(c.total);
    for (int i = 0; i < c.blocks; ++i) progress.blockAccepted(c.lastPosition);
    const ProgressState s = progress.state();
    EXPECT_EQ(progress.wholeImage(), c.whole) << c.what;
    EXPECT_EQ(s.position, c.position) << c.what;
    EXPECT_EQ(s.bytesDone, c.bytesDone) << c.what;
    EXPECT_EQ(s.bytesTotal, c.total) << c.what;
    EXPECT_EQ(s.writingSeconds == 0.0, c.blocks == 0) << c.what;
  }
}

// A second update through the same window starts from nothing.
TEST(BlockProgress, StartingAgainForgetsTheLastUpdate) {
  BlockProgress progress;
  progress.start(32);
  progress.blockAccepted(500);
  progress.blockAccepted(1000);
  ASSERT_TRUE(progress.wholeImage());
  progress.start(48);
  const ProgressState s = progress.state();
  EXPECT_FALSE(progress.wholeImage());
  EXPECT_EQ(s.position, 0);
  EXPECT_EQ(s.bytesDone, 0);
  EXPECT_EQ(s.bytesTotal, 48);
  EXPECT_EQ(s.writingSeconds, 0.0);
}

TEST(PrintableText, ControlCharactersCannotReachTheTerminal) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "Open fw.bin", "Open fw.bin"},
      {"tab", "tab\tstays", "tab\tstays"},
      {"C0 and DEL", "a\x1b[2Jb\rc\nd\x7f", "a?[2Jb?c?d?"},
      {"UTF-8 is text", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // U+009B is CSI: "\xC2\x9B" "2J" clears an xterm's screen.
      {"C1 controls", "a\xC2\x9B" "2Jb\xC2\x80\xC2\x9F", "a?2Jb??"},
      {"first letter after C1", "\xC2\xA0", "\xC2\xA0"},
      {"raw C1 byte", "a\x9B" "2J", "a?2J"},
      {"Latin-1 text", "Gr\xFC\xDF", "Gr??"},
      {"cut sequence", "\xE2\x82", "??"},
      {"cut before a control", "\xC2\x1b[", "??["},
      {"overlong NUL and ESC", "\xC0\x80\xC0\x9B", "????"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
  };
  for (const Case& c : cases) EXPECT_EQ(printableText(c.text), c.shown) << c.what;
}

TEST(TerminalWindow, LogLinesGoToOutputAndMessagesToErrors) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), false);

  window.showLog("Verify bin file");
  window.messageBox("Can't open file");
  window.showLog("");
  window.alert("Firmware Updater", "Bin is damaged!");
  window.printError("can't open image 'x.bin': No such file or directory");
  window.setPathText("/tmp/x.bin");

  EXPECT_EQ(out.written(), "Verify bin file\n\n");
  EXPECT_EQ(err.written(),
            "Can't open file\n"
            "Firmware Updater: Bin is damaged!\n"
            "updater-cli: can't open image 'x.bin': No such file or directory\n");
}

TEST(TerminalWindow, UpdateButtonStateIsKept) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), false);
  EXPECT_FALSE(window.updateEnabled());
  window.setUpdateEnabled(true);
  EXPECT_TRUE(window.updateEnabled());
  window.setUpdateEnabled(false);
  EXPECT_FALSE(window.updateEnabled());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> result;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    result.push_back(text.substr(from, end - from));
  }
  return result;
}

TEST(TerminalWindow, WithoutATerminalAWholeLineAtEachTenthAndNoControlCharacter) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), false);
  window.startProgress(16000);
  // One block at a time, as the worker reports them: 1000 blocks.
  for (int pos = 1; pos <= 1000; ++pos) {
    window.setProgressPos(pos);
    if (pos % 37 == 0) window.tickProgress();
  }
  window.showLog("Name with \x1b]0;title\x07 inside");
  window.messageBox("Update complete. New version is 01.02");
  window.endProgress();

  EXPECT_EQ(out.written(), "Name with ?]0;title? inside\n");
  const std::vector<std::string> err_lines = linesOf(err.written());
  ASSERT_EQ(err_lines.size(), 11u) << err.written();
  for (int tenth = 1; tenth <= 10; ++tenth) {
    const std::string& line = err_lines[static_cast<size_t>(tenth - 1)];
    char expected[64];
    std::snprintf(expected, sizeof expected, "progress:  %3d%%  %.1f of 15.6 KiB", tenth * 10, tenth * 1.5625);
    EXPECT_EQ(line.substr(0, std::strlen(expected)), expected) << line;
  }
  EXPECT_EQ(err_lines.back(), "Update complete. New version is 01.02");
  EXPECT_FALSE(hasControlCharacters(out.written() + err.written()));
}

TEST(TerminalWindow, QuietShowsNoProgressAtAll) {
  for (bool live : {false, true}) {
    CapturedStream out, err;
    TerminalWindow window(out.file(), err.file(), live);
    window.setQuiet(true);
    window.startProgress(16000);
    for (int pos = 1; pos <= 1000; ++pos) window.setProgressPos(pos);
    window.tickProgress();
    window.messageBox("Update complete. New version is 01.02");
    window.endProgress();
    EXPECT_EQ(out.written(), "");
    EXPECT_EQ(err.written(), "Update complete. New version is 01.02\n");
  }
}

TEST(TerminalWindow, OnATerminalTheLineShows100PercentAndMakesWayForTheFinalMessage) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), true);
  window.startProgress(16);
  window.setProgressPos(1000);
  window.tickProgress();
  const std::string before = out.written();
  EXPECT_NE(before.find("] 100%"), std::string::npos) << before;
  window.messageBox("Update complete. New version is 01.02");
  window.endProgress();
  window.showLog("after");
  EXPECT_EQ(out.written(), before + "\r\x1b[K" + "after\n") << "cleared once, never drawn again";
  EXPECT_EQ(err.written(), "Update complete. New version is 01.02\n");
}

TEST(TerminalWindow, OnATerminalLogLinesReplaceTheProgressLineWhichComesBackBelow) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), true);
  window.startProgress();
  window.setProgressPos(500);
  window.showLog("Can't write data(1236)");
  window.endProgress();
  window.showLog("after");

  const std::string text = out.written();
  const std::string clear = "\r\x1b[K";
  const size_t logLine = text.find(clear + "Can't write data(1236)\n");
  ASSERT_NE(logLine, std::string::npos) << text;
  const size_t redrawn = text.find("]  50%", logLine);
  ASSERT_NE(redrawn, std::string::npos) << "the progress line comes back below the log line";
  // An update that ended without its final message (aborted) leaves the
  // progress line on screen, and plain lines follow it.
  const std::string ending = "00:00\nafter\n";
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  EXPECT_EQ(text.find(clear, text.rfind("ETA")), std::string::npos);
}

// The thread rule: a call returns only once its line is out, and lines keep
// the order of the calls, whichever thread makes them.
TEST(TerminalWindow, LinesFromTwoThreadsAreWholeInOrderAndOutOnReturn) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), true);
  window.startProgress();
  constexpr int kLines = 300;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = "worker line " + std::to_string(i);
      window.showLog(line);
      window.setProgressPos(i);
      if (out.written().find(line + "\n") == std::string::npos) {
        ADD_FAILURE() << "showLog returned before '" << line << "' was written";
        return;
      }
    }
  });
  for (int i = 0; i < kLines; ++i) window.tickProgress();
  worker.join();
  window.endProgress();

  const std::string text = out.written();
  size_t from = 0;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = "\r\x1b[Kworker line " + std::to_string(i) + "\n";
    const size_t at = text.find(line, from);
    ASSERT_NE(at, std::string::npos) << "line " << i << " missing, torn or out of order";
    from = at + line.size();
  }
}

// More live lines than the terminal has rows would scroll the first ones
// out of the redraw's reach, into the scrollback: the block keeps to the
// rows below the line above it, the rest summed up.
TEST(TerminalWindow, TheLiveLinesKeepToTheTerminalsRowsAndColumns) {
  const auto devices = [](int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("sim:" + std::to_string(i) + " writing");
    return lines;
  };
  struct Case {
    const char* what;
    int rows;
    int columns;
    std::vector<std::string> lines;
    std::string drawn;   // the first drawing, after "\r\x1b[K"
    std::string redraw;  // what erases it before the second
  };
  const Case cases[] = {
      {"fits", 6, 80, devices(5), "sim:1 writing\nsim:2 writing\nsim:3 writing\nsim:4 writing\nsim:5 writing",
       "\x1b[4A\r\x1b[J"},
      {"one too many", 6, 80, devices(6), "sim:1 writing\nsim:2 writing\nsim:3 writing\nsim:4 writing\n+2 more devices",
       "\x1b[4A\r\x1b[J"},
      {"8 devices on 6 rows", 6, 80, devices(8),
       "sim:1 writing\nsim:2 writing\nsim:3 writing\nsim:4 writing\n+4 more devices", "\x1b[4A\r\x1b[J"},
      {"2 rows", 2, 80, devices(3), "+3 more devices", "\r\x1b[K"},
      // 9 columns are left; before, the cut fell inside the ellipsis.
      {"cut to the columns", 24, 10, {"12345678\u2026xyz"}, "12345678\u2026", "\r\x1b[K"},
  };
  for (const Case& c : cases) {
    CapturedStream out, err;
    TerminalWindow window(out.file(), err.file(), true);
    window.setColumns(c.columns);
    window.setRows(c.rows);
    window.showStatusLines(c.lines);
    const std::string first = "\r\x1b[K" + c.drawn;
    EXPECT_EQ(out.written(), first) << c.what;
    window.showStatusLines(c.lines);
    EXPECT_EQ(out.written(), first + c.redraw + c.drawn) << c.what;
  }
}

// The same calls, as a command makes them, to a window of each style: text
// keeps log and summary on standard output and the rest on standard error;
// JSON puts one object per line on standard output, each kind under its
// own event name, and nothing on standard error.
TEST(TerminalWindow, EachStyleSaysTheSameCallsItsOwnWay) {
  HIDDeviceInfo device;
  device.path = "sim:1";
  device.vid = 0x5a3c;
  device.pid = 0x7c21;
  device.product = "pad";
  device.serial = "SIM0001";
  const auto speak = [&](TerminalWindow& window) {
    window.setDevice(device);
    window.phaseChanged(UpdatePhase::Connect);
    window.showLog("Current version: v01.00");
    window.systemLog("hid: read timed out");
    window.showDeviceLine("sim:2", "Can't erase mcu(1095)", false, LineKind::Log);
    window.showDeviceLine("sim:2", "Device erase flash error(1135)", true, LineKind::Message);
    window.showProgressStep(state(UpdatePhase::Writing, 400, 9.0, 8.0, 102400, 256000, 2), "sim:2");
    window.printErrors({"no device 5a3c:7c21 is present", "  sim:9"});
    window.showTiming({3000, 1000, 2000});
    window.showTiming({500}, "sim:2");
    window.showOutcome("sim:2", 7, "update failed", "Device erase flash error(1135)", 0.25);
    window.showSummary({"device  result", "0 of 1 devices updated, 1 failed"});
    window.messageBox("Update complete. New version is 01.02");
    window.showResult("flash", 7);
  };
  struct Case {
    OutputStyle style;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {OutputStyle::Text,
       "Current version: v01.00\n"
       "[sim:2] Can't erase mcu(1095)\n"
       "device  result\n"
       "0 of 1 devices updated, 1 failed\n",
       "hid: read timed out\n"
       "[sim:2] Device erase flash error(1135)\n"
       "progress: sim:2 writing  40%  100.0 of 250.0 KiB  12.5 KiB/s  ETA 00:12  attempt 2\n"
       "updater-cli: no device 5a3c:7c21 is present\n"
       "  sim:9\n"
       "3 reports answered; round trip median 2.00 ms, p99 3.00 ms\n"
       "[sim:2] 1 report answered; round trip median 0.50 ms, p99 0.50 ms\n"
       "Update complete. New version is 01.02\n"},
      {OutputStyle::JsonLines,
       R"j({"event":"phase","phase":"connect"})j" "\n"
       R"j({"event":"log","text":"Current version: v01.00"})j" "\n"
       R"j({"event":"diagnostic","text":"hid: read timed out"})j" "\n"
       R"j({"device":"sim:2","event":"log","text":"Can't erase mcu(1095)"})j" "\n"
       R"j({"device":"sim:2","event":"message","text":"Device erase flash error(1135)"})j" "\n"
       R"j({"attempt":2,"bytes":102400,"device":"sim:2","event":"progress","percent":40,"phase":"writing","rate":12800,"total":256000})j" "\n"
       R"j({"event":"error","text":"no device 5a3c:7c21 is present"})j" "\n"
       R"j({"event":"error","text":"  sim:9"})j" "\n"
       R"j({"event":"timing","median_us":2000,"p99_us":3000,"reports":3})j" "\n"
       R"j({"device":"sim:2","event":"timing","median_us":500,"p99_us":500,"reports":1})j" "\n"
       R"j({"detail":"Device erase flash error(1135)","device":"sim:2","event":"outcome","exit_code":7,"result":"update failed","seconds":0.25})j" "\n"
       R"j({"event":"message","text":"Update complete. New version is 01.02"})j" "\n"
       R"j({"command":"flash","device":{"path":"sim:1","pid":31777,"product":"pad","serial":"SIM0001","vid":23100},"event":"result","exit_code":7})j" "\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style == OutputStyle::Text ? "text" : "json");
    CapturedStream out, err;
    TerminalWindow window(out.file(), err.file(), c.style);
    speak(window);
    EXPECT_EQ(out.written(), c.out);
    EXPECT_EQ(err.written(), c.err);
    EXPECT_EQ(window.json(), c.style == OutputStyle::JsonLines);
    EXPECT_FALSE(window.live());
  }
}

// A JSON window stays JSON whatever it is asked to draw: the live line and
// the status lines of a terminal would put escape sequences between its
// objects, and a timer tick must not write a byte.
TEST(TerminalWindow, AJsonWindowDrawsNoLiveLines) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), OutputStyle::JsonLines);
  window.startProgress(16);
  window.tickProgress();
  window.showStatusLines({"sim:1 writing", "sim:2 erase"});
  window.showStatus("waiting for the device");
  window.clearStatus();
  window.endProgress();
  window.showWaiting("waiting for the device", 5);
  window.showWaiting("waiting for the device", 5);
  window.showWaiting("waiting for 2 devices", 4, 1, 2);
  EXPECT_EQ(out.written(), R"j({"event":"waiting","seconds_left":5})j" "\n"
                           R"j({"event":"waiting","present":1,"seconds_left":4,"wanted":2})j" "\n");
  EXPECT_FALSE(hasControlCharacters(out.written()));
  EXPECT_EQ(err.written(), "");
}

// -q means the same with text and with --json: no progress at all, the log
// held back and, after a failure, shown in the order it came (each line
// still naming its device) before what ends the run; errors, messages,
// timing and the outcome are never held.
TEST(TerminalWindow, QuietHoldsTheLogAndDropsTheProgressInEachStyle) {
  const auto run = [](TerminalWindow& window) {
    window.setQuiet(true);
    window.startProgress(32);
    window.setStep({UpdatePhase::Writing, 1});
    window.showLog("Open fw.bin");
    window.setProgressPos(500);
    window.showDeviceLine("sim:2", "Can't erase mcu(1095)", false, LineKind::Log);
    window.showProgressStep(window.progressState(), "sim:2");
    window.setProgressPos(1000);
    window.tickProgress();
    window.printError("the device is left erased");
    window.messageBox("Device erase flash error(1135)");
    window.endProgress();
  };
  struct Case {
    OutputStyle style;
    std::string beforeHeld;  // standard output while the log is held
    std::string afterHeld;   // what showHeld and the result add
    std::string err;
  };
  const Case cases[] = {
      {OutputStyle::Text, "", "Open fw.bin\n[sim:2] Can't erase mcu(1095)\n",
       "updater-cli: the device is left erased\nDevice erase flash error(1135)\n"},
      {OutputStyle::LiveText, "", "Open fw.bin\n[sim:2] Can't erase mcu(1095)\n",
       "updater-cli: the device is left erased\nDevice erase flash error(1135)\n"},
      {OutputStyle::JsonLines,
       R"j({"event":"error","text":"the device is left erased"})j" "\n"
       R"j({"event":"message","text":"Device erase flash error(1135)"})j" "\n",
       R"j({"event":"log","text":"Open fw.bin"})j" "\n"
       R"j({"device":"sim:2","event":"log","text":"Can't erase mcu(1095)"})j" "\n"
       R"j({"command":"flash","device":null,"event":"result","exit_code":7})j" "\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    CapturedStream out, err;
    TerminalWindow window(out.file(), err.file(), c.style);
    run(window);
    EXPECT_EQ(out.written(), c.beforeHeld);
    window.showHeld();
    window.showResult("flash", 7);
    EXPECT_EQ(out.written(), c.beforeHeld + c.afterHeld);
    EXPECT_EQ(err.written(), c.err);
  }
}

// A run that succeeds under -q never shows what was held.
TEST(TerminalWindow, QuietWithJsonEndsASuccessWithTheMessageAndTheResultOnly) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), OutputStyle::JsonLines);
  window.setQuiet(true);
  window.startProgress(16);
  window.showLog("Open fw.bin");
  window.setProgressPos(1000);
  window.messageBox("Update complete. New version is 01.02");
  window.showResult("flash", 0);
  EXPECT_EQ(out.written(), R"j({"event":"message","text":"Update complete. New version is 01.02"})j" "\n"
                           R"j({"command":"flash","device":null,"event":"result","exit_code":0})j" "\n");
}

// -q with an abort while devices run: the main thread writes what was held
// while the device threads still log, count blocks and change phase. Each
// of those calls asks whether the log is held; the answer must be safe to
// read from any thread, and every line comes out once, whichever side of
// showHeld it fell on.
TEST(TerminalWindow, ShowingTheHeldLogWhileDevicesStillRunLosesAndRepeatsNothing) {
  constexpr int kDevices = 3;
  constexpr int kLines = 200;
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), OutputStyle::Text);
  window.setQuiet(true);
  window.startProgress(0);
  std::atomic<int> running{0};
  std::vector<std::thread> devices;
  for (int d = 1; d <= kDevices; ++d) {
    devices.emplace_back([&, d] {
      const std::string device = "sim:" + std::to_string(d);
      ++running;
      const auto log = [&](int from, int to) {
        for (int i = from; i < to; ++i) window.showDeviceLine(device, "line " + std::to_string(i), false, LineKind::Log);
      };
      log(0, kLines);
      // Writing, a block at a time without a line of the log, as long as
      // the log is held back: these calls take no lock.
      for (int pos = 0; window.quiet(); pos = (pos + 1) % 1000) {
        window.setProgressPos(pos);
        window.phaseChanged(UpdatePhase::Writing, device);
      }
      window.showProgressStep(window.progressState(), device);
      log(kLines, 2 * kLines);
    });
  }
  while (running.load() < kDevices) std::this_thread::yield();
  window.showHeld();
  for (std::thread& device : devices) device.join();

  EXPECT_FALSE(window.quiet());
  const std::string text = out.written();
  for (int d = 1; d <= kDevices; ++d) {
    for (int i = 0; i < 2 * kLines; ++i) {
      const std::string line = "[sim:" + std::to_string(d) + "] line " + std::to_string(i) + "\n";
      const size_t at = text.find(line);
      ASSERT_NE(at, std::string::npos) << line << "lost";
      EXPECT_EQ(text.find(line, at + 1), std::string::npos) << line << "written twice";
    }
  }
}

// The phase and the attempt are what the worker last published, as values:
// each line at a tenth shows the step of its moment, and the live line
// shows it from the first drawing on.
TEST(TerminalWindow, TheProgressShowsTheStepTheWorkerPublished) {
  {
    CapturedStream out, err;
    TerminalWindow window(out.file(), err.file(), false);
    window.startProgress(160);
    window.setStep({UpdatePhase::Writing, 1});
    window.setProgressPos(100);
    window.setStep({UpdatePhase::Writing, 3});
    window.setProgressPos(200);
    window.setStep({UpdatePhase::Writing, 1});
    window.setProgressPos(300);
    const std::vector<std::string> lines = linesOf(err.written());
    ASSERT_EQ(lines.size(), 3u) << err.written();
    EXPECT_EQ(lines[0].substr(0, 23), "progress: writing  10% ");
    EXPECT_EQ(lines[0].find("attempt"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 11), "  attempt 3") << lines[1];
    EXPECT_EQ(lines[2].find("attempt"), std::string::npos) << lines[2];
  }
  {
    CapturedStream out, err;
    TerminalWindow window(out.file(), err.file(), true);
    window.setStep({UpdatePhase::Connect, 2});
    window.startProgress(160);
    EXPECT_EQ(out.written().substr(0, 13), "\r\x1b[Kconnect [") << out.written();
    EXPECT_NE(out.written().find("  attempt 2"), std::string::npos) << out.written();
    window.setStep({UpdatePhase::Erase, 1});
    window.tickProgress();
    const std::string redrawn = out.written().substr(out.written().rfind("\r\x1b[K"));
    EXPECT_EQ(redrawn.substr(0, 11), "\r\x1b[Kerase [") << redrawn;
    EXPECT_EQ(redrawn.find("attempt"), std::string::npos) << redrawn;
  }
}

}  // namespace
