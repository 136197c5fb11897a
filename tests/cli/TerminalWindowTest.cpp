#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/PrintableText.h"
#include "cli/ProgressLine.h"
#include "cli/TerminalWindow.h"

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

TEST(ProgressLine, ShowsPercentBarElapsedTimeAndRate) {
  struct Case {
    int position;
    double seconds;
    long blocks;
    const char* line;
  };
  const Case cases[] = {
      {0, 0.0, 0, "[..............................]   0%  00:00  0 blocks/s"},
      {500, 10.0, 14336, "[###############...............]  50%  00:10  1433 blocks/s"},
      {999, 65.9, 28672, "[#############################.]  99%  01:05  435 blocks/s"},
      {1000, 6000.0, 28672, "[##############################] 100%  100:00  4 blocks/s"},
      // Positions outside the range never draw outside the bar.
      {-5, 1.0, 0, "[..............................]   0%  00:01  0 blocks/s"},
      {1200, 1.0, 10, "[##############################] 100%  00:01  10 blocks/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(formatProgressLine(c.position, c.seconds, c.blocks), c.line);
  }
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

TEST(TerminalWindow, WithoutATerminalThereIsNoProgressLineAndNoControlCharacter) {
  CapturedStream out, err;
  TerminalWindow window(out.file(), err.file(), false);
  window.startProgress();
  for (int pos = 1; pos <= 1000; pos += 100) {
    window.setProgressPos(pos);
    window.tickProgress();
  }
  window.showLog("Name with \x1b]0;title\x07 inside");
  window.messageBox("Update complete. New version is 01.02");
  window.endProgress();

  EXPECT_EQ(out.written(), "Name with ?]0;title? inside\n");
  EXPECT_EQ(err.written(), "Update complete. New version is 01.02\n");
  EXPECT_FALSE(hasControlCharacters(out.written() + err.written()));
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
  // After the end the progress line stays on screen and plain lines follow it.
  const std::string ending = "blocks/s\nafter\n";
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  EXPECT_EQ(text.find(clear, text.rfind("blocks/s")), std::string::npos);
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

}  // namespace
