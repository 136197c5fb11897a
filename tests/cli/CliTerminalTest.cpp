// updater-cli on a terminal: the program's standard output and error on a
// pseudo-terminal that this test reads, as a terminal emulator would.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>

#include <nlohmann/json.hpp>

#include "tests/cli/CliFixture.h"
#include "tests/cli/HostedDevice.h"

namespace {

class CliTerminalTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
    const Run builtIn = run("make-image {dir}/builtin.bin --image-version 01.02");
    ASSERT_EQ(builtIn.exitCode, 0);
  }

  struct TerminalRun {
    int exitCode = -1;
    std::string screen;  // every byte the program wrote, as the terminal got it
  };

  // Runs updater-cli with both streams on a terminal of `columns` columns
  // and `rows` rows and TERM set to `term`; reads until it ends (bounded by
  // kRunLimit). `onScreen`, when given, sees the screen each time more has
  // come.
  TerminalRun runOnTerminal(const std::string& line, const char* term, int columns, int rows = 24,
                            const std::function<void(const std::string&)>& onScreen = nullptr) {
    TerminalRun result;
    const std::vector<std::string> argv = commandLine(line);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    running_ = pid;
    if (pid == 0) {
      setenv("TERM", term, 1);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    EXPECT_GT(pid, 0) << "forkpty";
    if (pid <= 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "did not end: " << line;
        kill(pid, SIGKILL);
        break;
      }
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      char chunk[4096];
      const ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got > 0) {
        result.screen.append(chunk, static_cast<size_t>(got));
        if (onScreen) onScreen(result.screen);
      } else if (got == 0 || errno != EINTR) {
        break;  // EIO once the program and its streams are gone
      }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    running_ = -1;
    return result;
  }

  pid_t running_ = -1;  // the program runOnTerminal runs, while it runs
};

const char kDone[] = "Update complete. New version is 01.02.03";

// Two layouts: dev.xml, whose blocks add up to exactly 1000 in the worker's
// position, and the built-in one, whose 28672 shares add up to a hair less
// (the line used to end at 99 %).
// The small one answers slowly enough for the line to be drawn many times.
struct Layout {
  const char* options;
  const char* slowly;
  const char* done;
};
const Layout kLayouts[] = {
    {"{dir}/fw.bin --config {dir}/dev.xml", " --report-time-ms 5", kDone},
    {"{dir}/builtin.bin", "", "Update complete. New version is 01.02"},
};

TEST_F(CliTerminalTest, TheProgressLineReaches100PercentAndIsClearedBeforeTheFinalMessage) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.options);
    const TerminalRun run = runOnTerminal(
        std::string("flash ") + layout.options + layout.slowly + " --no-pause --device sim", "xterm", 72);
    EXPECT_EQ(run.exitCode, 0);
    const std::string& screen = run.screen;
    const std::string clear = "\r\x1b[K";
    const size_t full = screen.rfind("] 100%");
    ASSERT_NE(full, std::string::npos) << screen.substr(screen.size() > 400 ? screen.size() - 400 : 0);
    // The last drawing of the line is 100 %; right after it the line is
    // cleared and the final message follows, with nothing drawn again.
    const size_t cleared = screen.find(clear, full);
    ASSERT_NE(cleared, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(cleared), clear + layout.done + "\r\n");
    EXPECT_EQ(screen.find("writing [", cleared), std::string::npos);
    // Every drawing fits the terminal's 72 columns.
    for (size_t at = screen.find(clear); at != std::string::npos; at = screen.find(clear, at + 1)) {
      const size_t end = screen.find_first_of("\r\n", at + clear.size());
      const size_t width = (end == std::string::npos ? screen.size() : end) - at - clear.size();
      EXPECT_LT(width, 72u) << screen.substr(at + clear.size(), width);
    }
    EXPECT_EQ(screen.find("progress: "), std::string::npos) << "no pipe lines on a terminal";
  }
}

TEST_F(CliTerminalTest, TermDumbGetsPlainLinesOnly) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.options);
    const TerminalRun run =
        runOnTerminal(std::string("flash ") + layout.options + " --no-pause --device sim", "dumb", 80);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.screen.find('\x1b'), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("progress: writing 100%"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find(std::string(layout.done) + "\r\n"), std::string::npos) << run.screen;
  }
}

// flash --all: one live line per device, drawn again in place (up to the
// first of them, erased to the end of the screen), each within the width;
// a log line passes above them; after the last drawing they are erased
// and the summary follows.
TEST_F(CliTerminalTest, SeveralDevicesHaveALineEachAndTheSummaryComesAfterThem) {
  const TerminalRun run = runOnTerminal(
      "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --all --sim-count 3 --report-time-ms 5",
      "xterm", 60);
  EXPECT_EQ(run.exitCode, 0);
  const std::string& screen = run.screen;
  const std::string redraw = "\x1b[2A\r\x1b[J";
  const size_t last = screen.rfind(redraw);
  ASSERT_NE(last, std::string::npos) << screen;
  // The three lines of one drawing, in device order.
  const size_t drawn = screen.rfind(redraw, last - 1);
  ASSERT_NE(drawn, std::string::npos) << screen;
  const std::string drawing = screen.substr(drawn + redraw.size(), last - drawn - redraw.size());
  // A device still at work shows its phase, one that ended how it ended.
  const std::regex threeLines("sim:1 [a-z].*\r\nsim:2 [a-z].*\r\nsim:3 [a-z].*");
  EXPECT_TRUE(std::regex_match(drawing, threeLines)) << drawing;
  for (size_t at = 0, end; at < drawing.size(); at = end + 2) {
    end = std::min(drawing.find("\r\n", at), drawing.size());
    EXPECT_LT(end - at, 60u) << drawing.substr(at, end - at);
  }
  // The last erasing leaves the summary alone below the log.
  EXPECT_EQ(screen.substr(last + redraw.size(), 6), "device") << screen.substr(last);
  EXPECT_NE(screen.find("3 of 3 devices updated\r\n", last), std::string::npos);
}

// The device appears once the waiting line is on the screen, however long
// the program took to get there.
TEST_F(CliTerminalTest, WaitingSaysWhatForAndTheSecondsLeft) {
  const uint16_t port = unusedPort();
  ASSERT_NE(port, 0);
  const std::string waiting =
      "\r\x1b[Kwaiting for the device in upgrade mode: hold MODE and switch it on\xE2\x80\xA6 9 s left";
  std::unique_ptr<HostedDevice> device;
  const TerminalRun run =
      runOnTerminal("connect --config {dir}/dev.xml --wait=9 --device tcp:" + std::to_string(port), "xterm", 100, 24,
                    [&](const std::string& screen) {
                      if (!device && screen.find(waiting) != std::string::npos) {
                        device = std::make_unique<HostedDevice>(0, port);
                      }
                    });
  ASSERT_TRUE(device) << run.screen;
  EXPECT_EQ(device->port(), port);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.screen.find("Current version: vFF.FF.FF"), std::string::npos) << run.screen;
}

// flash --all: a device that is still connecting counts its time from its
// own start, as the summary does, not from the machine's. The devices do not
// answer the start code; once each line is drawn, kill ends the run, which
// has written nothing.
TEST_F(CliTerminalTest, ADeviceStillConnectingShowsTheTimeSinceItsStart) {
  // A time-out longer than the test: the devices stay at the start code.
  writePatientDocument();
  for (const int count : {1, 3}) {
    SCOPED_TRACE(std::to_string(count) + " devices");
    const std::string last = "sim:" + std::to_string(count) + " connect";
    bool ended = false;
    const TerminalRun run = runOnTerminal(
        "flash {dir}/fw.bin --config {dir}/patient.xml --no-pause --device sim --all --silent start --sim-count " +
            std::to_string(count),
        "xterm", 80, 24, [&](const std::string& screen) {
          const size_t at = screen.find(last);
          if (!ended && at != std::string::npos && screen.find("\x1b[", at) != std::string::npos) {
            ended = true;
            kill(running_, SIGTERM);
          }
        });
    EXPECT_TRUE(ended) << run.screen;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM);
    const std::regex drawn("sim:[0-9] connect[^\r\n\x1b]*");
    int lines = 0;
    for (auto it = std::sregex_iterator(run.screen.begin(), run.screen.end(), drawn); it != std::sregex_iterator();
         ++it) {
      ++lines;
      EXPECT_TRUE(std::regex_search(it->str(), std::regex(" 00:[0-5][0-9]$"))) << it->str();
    }
    EXPECT_GE(lines, count);
  }
}

// The characters of a screen's bytes, or -1 where a byte is not part of
// well-formed UTF-8 (half a character cut off).
long charactersOf(const std::string& text) {
  long count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return -1;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return -1;
    }
    at += length;
  }
  return count;
}

// The waiting line ends in "\u2026" (3 bytes, 1 column) at column 67: cut to
// the width, it keeps or drops the whole character, never half of it.
TEST_F(CliTerminalTest, ALineCutToTheWidthEndsBetweenCharacters) {
  for (int columns : {67, 68, 69, 70}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    // The device appears once the waiting line has been drawn.
    const uint16_t port = unusedPort();
    ASSERT_NE(port, 0);
    std::unique_ptr<HostedDevice> device;
    const TerminalRun run = runOnTerminal(
        "connect --config {dir}/dev.xml --wait=9 --device tcp:" + std::to_string(port), "xterm", columns, 24,
        [&](const std::string& screen) {
          if (!device && screen.find("\r\x1b[Kwaiting") != std::string::npos)
            device = std::make_unique<HostedDevice>(0, port);
        });
    ASSERT_TRUE(device) << run.screen;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_GE(charactersOf(run.screen), 0) << run.screen;
    const std::string clear = "\r\x1b[K";
    const size_t drawn = run.screen.find(clear + "waiting");
    ASSERT_NE(drawn, std::string::npos) << run.screen;
    const size_t start = drawn + clear.size();
    const std::string line = run.screen.substr(start, run.screen.find_first_of("\r\n", start) - start);
    EXPECT_EQ(charactersOf(line), columns - 1) << line;
  }
}

// flash --all with more devices than the terminal has rows: the live block
// keeps to the rows below the line above it (up to its first row is never
// more than the screen holds), the rest summed up in one line.
TEST_F(CliTerminalTest, MoreDevicesThanRowsLeaveNothingStaleBehind) {
  const TerminalRun run = runOnTerminal(
      "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --all --sim-count 8 --report-time-ms 5",
      "xterm", 60, 6);
  EXPECT_EQ(run.exitCode, 0);
  const std::string& screen = run.screen;
  const std::regex up("\x1b\\[([0-9]+)A");
  int highest = 0;
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), up); it != std::sregex_iterator(); ++it) {
    highest = std::max(highest, std::stoi((*it)[1]));
  }
  EXPECT_EQ(highest, 4) << "5 of the 6 rows, moved up from the last";
  const std::string redraw = "\x1b[4A\r\x1b[J";
  const size_t last = screen.rfind(redraw);
  ASSERT_NE(last, std::string::npos) << screen;
  const size_t drawn = screen.rfind(redraw, last - 1);
  ASSERT_NE(drawn, std::string::npos) << screen;
  const std::string drawing = screen.substr(drawn + redraw.size(), last - drawn - redraw.size());
  EXPECT_TRUE(std::regex_match(drawing, std::regex("sim:1 .*\r\nsim:2 .*\r\nsim:3 .*\r\nsim:4 .*\r\n\\+4 more devices")))
      << drawing;
  EXPECT_NE(screen.find("8 of 8 devices updated\r\n", last), std::string::npos);
}

// The device's start-up instructions are for a person at a terminal: they
// come first there, before the image is opened, and -q leaves them out. A
// dumb terminal has a person in front of it too (it used to get none).
TEST_F(CliTerminalTest, TheStartUpInstructionsComeFirstOnATerminalUnlessQuiet) {
  const std::string instructions = "Bench Unit updater\r\nHold MODE while switching on.\r\n";
  const struct {
    const char* line;
    const char* term;
    bool shown;
  } cases[] = {
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim", "xterm", true},
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim -q", "xterm", false},
      {"connect --config {dir}/dev.xml --device sim", "xterm", true},
      {"connect --config {dir}/dev.xml --device sim -q", "xterm", false},
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim", "dumb", true},
      {"connect --config {dir}/dev.xml --device sim", "dumb", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + ", TERM=" + c.term);
    const TerminalRun run = runOnTerminal(c.line, c.term, 80);
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    if (c.shown) {
      EXPECT_EQ(run.screen.substr(0, instructions.size()), instructions) << run.screen;
    } else {
      EXPECT_EQ(run.screen.find("Hold MODE while switching on."), std::string::npos) << run.screen;
      EXPECT_EQ(run.screen.find("Bench Unit updater"), std::string::npos) << run.screen;
    }
  }
}

// An image is bytes: make-image does not write one to a terminal, live or
// dumb (it used to), and still writes one into a file from there.
TEST_F(CliTerminalTest, AnImageIsNotWrittenToATerminal) {
  const std::string refused =
      "updater-cli: won't write an image to a terminal: redirect standard output or name a file\r\n";
  const struct {
    const char* line;
    const char* term;
    int exitCode;
    std::string screen;
  } cases[] = {
      {"make-image - --config {dir}/dev.xml", "xterm", 2, refused},
      {"make-image - --config {dir}/dev.xml", "dumb", 2, refused},
      {"make-image /dev/stdout --config {dir}/dev.xml", "xterm", 2, refused},
      {"make-image {dir}/made.bin --config {dir}/dev.xml", "xterm", 0,
       expand("Wrote {dir}/made.bin: 0x000100 bytes, version 01.01.01\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + ", TERM=" + c.term);
    const TerminalRun run = runOnTerminal(c.line, c.term, 80);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.screen, c.screen);
  }
}

// --json is for programs even on a terminal: every line is one JSON object,
// with no escape sequence and no live line drawn between them, for one
// device and for several, and when the update fails.
TEST_F(CliTerminalTest, JsonOnATerminalIsOneObjectALine) {
  const struct {
    const char* line;
    int exitCode;
  } cases[] = {
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --json --report-time-ms 5", 0},
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --json --refuse erase", 7},
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --json --all --sim-count 3 "
       "--report-time-ms 5",
       0},
      {"connect --config {dir}/dev.xml --device sim --json", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const TerminalRun run = runOnTerminal(c.line, "xterm", 80);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.screen;
    EXPECT_EQ(run.screen.find('\x1b'), std::string::npos) << run.screen;
    std::string lastEvent;
    size_t count = 0;
    for (size_t at = 0, end; at < run.screen.size(); at = end + 2) {
      end = run.screen.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "a line without its end: " << run.screen.substr(at);
      const std::string line = run.screen.substr(at, end - at);
      const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      ASSERT_TRUE(event.is_object()) << line;
      lastEvent = event.value("event", "");
      ++count;
    }
    EXPECT_GT(count, 1u);
    EXPECT_EQ(lastEvent, "result");
  }
}

}  // namespace
