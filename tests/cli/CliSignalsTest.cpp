// The ends of a run that a signal brings: before anything is written it
// ends at once and says so; during the update the abort line names the
// state the outcome names; in the pause after the end code nothing is left
// to abort; a signal inherited as ignored stays ignored. Each state is held
// by a device the test controls (a simulated device that does not answer,
// with a time-out longer than the test), never by waiting.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/cli/CliFixture.h"
#include "tests/cli/HostedDevice.h"

namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds kLineLimit{30000};

const char kNothingWritten[] = "interrupted before the update started: nothing was written";
const char kRefused[] = "an update is running and cannot be interrupted; Ctrl-C again within 5 seconds aborts it";
const char kFinishing[] = "the update is complete and the program is finishing";
const char kComplete[] = "Update complete. New version is 01.02.03";

// The reading end of a FIFO the program records into, opened before the
// program so that its open never blocks: each line as the program flushes
// it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool opened() const { return fd_ >= 0; }

  // Reads until a line holds `part`, up to `timeout`.
  bool readUntil(const std::string& part, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      for (size_t end; (end = text_.find('\n')) != std::string::npos;) {
        const bool found = text_.substr(0, end).find(part) != std::string::npos;
        text_.erase(0, end + 1);
        if (found) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) text_.append(chunk, static_cast<size_t>(got));
    }
  }

 private:
  int fd_ = -1;
  std::string text_;
};

// While it lives, the programs this process starts inherit `signal` as
// ignored, as nohup and a shell's background job leave them.
class IgnoredInChildren {
 public:
  explicit IgnoredInChildren(int signal) : signal_(signal) {
    if (signal_ == 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal_, &ignore, &previous_);
  }
  ~IgnoredInChildren() {
    if (signal_ != 0) sigaction(signal_, &previous_, nullptr);
  }
  IgnoredInChildren(const IgnoredInChildren&) = delete;
  IgnoredInChildren& operator=(const IgnoredInChildren&) = delete;

 private:
  const int signal_;
  struct sigaction previous_ {};
};

class CliSignalsTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
    // A device that does not answer keeps the program waiting for the whole
    // test.
    writePatientDocument();
  }

  static std::vector<json> events(const std::string& out) {
    std::vector<json> all;
    for (const std::string& line : lines(out)) all.push_back(json::parse(line));
    return all;
  }

  static std::vector<std::string> texts(const std::vector<json>& all, const std::string& event) {
    std::vector<std::string> found;
    for (const json& one : all) {
      if (one.at("event") == event) found.push_back(one.at("text").get<std::string>());
    }
    return found;
  }

  // Reads standard output until a line holds `part`.
  static bool readUntil(ChildProcess& child, const std::string& part) {
    std::string line;
    while (child.readLine(line, kLineLimit)) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // The program's line `text` has come: on standard error as text, as an
  // error event with --json.
  static bool waitForLine(ChildProcess& child, bool asJson, const std::string& text) {
    return asJson ? readUntil(child, "\"text\":\"" + text + "\"") : child.waitForError("updater-cli: " + text, kLineLimit);
  }
};

// Before anything is written a signal ends the run at once: one line says
// that nothing was written (an error event with --json, then the outcome of
// each device, aborted, and the result), and the exit status is the
// signal's. A signal inherited as ignored does nothing; the next one ends
// the run.
TEST_F(CliSignalsTest, ASignalBeforeAnythingIsWrittenEndsTheRunAtOnce) {
  const std::string port = std::to_string(unusedPort());
  const std::string flash = "flash {dir}/fw.bin --config {dir}/patient.xml --no-pause ";
  const std::string waiting = "\"event\":\"waiting\"";
  const std::string connecting = "\"phase\":\"connect\"";
  const std::string verified = "Bin verify passed";
  struct Case {
    const char* name;
    std::string line;
    std::string ready;        // standard output has a line with this, or with a leading '!' standard error
    std::vector<int> signals;  // sent in this order, the last one ends the run
    int ignored;               // inherited as ignored, or 0
    int outcomes;              // the devices the run had reached
  };
  const Case cases[] = {
      {"--wait, Ctrl-C", flash + "--device tcp:" + port + " --wait=60 --json", waiting, {SIGINT}, 0, 0},
      {"--wait, kill", flash + "--device tcp:" + port + " --wait=60", "!waiting for the device", {SIGTERM}, 0, 0},
      {"--all --wait, hang-up", flash + "--all --device tcp:" + port + " --wait=60 --json", waiting, {SIGHUP}, 0, 0},
      {"connecting, kill", flash + "--device sim --silent start --json", connecting, {SIGTERM}, 0, 1},
      {"--all, connecting, Ctrl-C", flash + "--device sim --sim-count 2 --all --silent start", verified, {SIGINT}, 0,
       2},
      {"connect, connecting, Ctrl-C", "connect --config {dir}/patient.xml --device sim --silent start --json",
       connecting, {SIGINT}, 0, 0},
      {"--record into a FIFO nobody reads, hang-up", flash + "--device sim --record {dir}/unread --json", verified,
       {SIGHUP}, 0, 0},
      {"nohup: hang-ups ignored, then kill", flash + "--device tcp:" + port + " --wait=60 --json", waiting,
       {SIGHUP, SIGTERM}, SIGHUP, 0},
      {"background job: Ctrl-C ignored, then kill", flash + "--device sim --silent start --json", connecting,
       {SIGINT, SIGTERM}, SIGINT, 1},
  };
  ASSERT_EQ(mkfifo(path("unread").c_str(), 0600), 0);
  // Each row on its own: one that fails stops only itself.
  auto check = [&](const Case& c) {
    const bool asJson = c.line.find("--json") != std::string::npos;
    std::unique_ptr<ChildProcess> child;
    {
      const IgnoredInChildren ignored(c.ignored);
      child = std::make_unique<ChildProcess>(commandLine(c.line));
    }
    if (c.ready.front() == '!') {
      ASSERT_TRUE(child->waitForError(c.ready.substr(1), kLineLimit)) << child->err();
    } else {
      ASSERT_TRUE(readUntil(*child, c.ready)) << child->out() << child->err();
    }
    for (int signal : c.signals) child->signal(signal);
    ASSERT_TRUE(child->wait(kLineLimit)) << "still running: " << child->out() << child->err();
    const int code = 128 + c.signals.back();
    EXPECT_EQ(child->exitCode(), code);
    if (!asJson) {
      const std::vector<std::string> err = messages(child->err());
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err.back(), std::string("updater-cli: ") + kNothingWritten);
      if (c.outcomes > 1) {
        const std::vector<std::string> out = lines(child->out());
        ASSERT_GE(out.size(), 1u);
        EXPECT_EQ(out.back(), "0 of " + std::to_string(c.outcomes) + " devices updated, " +
                                  std::to_string(c.outcomes) + " failed");
      }
      return;
    }
    EXPECT_EQ(child->err(), "");
    const std::vector<json> all = events(child->out());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(texts(all, "error"), std::vector<std::string>{kNothingWritten});
    int outcomes = 0;
    for (const json& event : all) {
      if (event.at("event") != "outcome") continue;
      ++outcomes;
      EXPECT_EQ(event.at("result"), "aborted");
      EXPECT_EQ(event.at("exit_code"), code);
      EXPECT_EQ(event.at("detail"), "not started: its firmware untouched");
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(all.back().at("event"), "result");
    EXPECT_EQ(all.back().value("exit_code", -1), code);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// A second Ctrl-C aborts the update with one line that names the state the
// device is left in, in the words of the outcome: never "half-written" for
// a device whose image is written.
TEST_F(CliSignalsTest, TheAbortLineNamesTheStateTheOutcomeNames) {
  struct Case {
    const char* faults;
    const char* phase;  // the update waits in this phase for a reply that does not come
    std::string line;
    const char* outcome;
  };
  const Case cases[] = {
      {"--silent erase:2", "erase",
       "update aborted: the device is in upgrade mode and may be partly erased: run flash again without switching "
       "it off",
       "in upgrade mode and maybe partly erased"},
      {"--silent version:2", "version",
       "update aborted: the image is written, but the device did not confirm the end of the update: switch it off "
       "and on; if it does not start, run flash again",
       "written but end not confirmed"},
      {"--silent end:2", "end",
       "update aborted: the image is written, but the device did not confirm the end of the update: switch it off "
       "and on; if it does not start, run flash again",
       "written but end not confirmed"},
  };
  auto check = [&](const Case& c) {
    ChildProcess flash(commandLine("flash {dir}/fw.bin --config {dir}/patient.xml --no-pause --device sim --json " +
                                   std::string(c.faults)));
    ASSERT_TRUE(readUntil(flash, std::string("\"phase\":\"") + c.phase + "\"")) << flash.out();
    flash.signal(SIGINT);
    ASSERT_TRUE(waitForLine(flash, true, kRefused)) << flash.out();
    flash.signal(SIGINT);
    ASSERT_TRUE(flash.wait(kLineLimit));
    EXPECT_EQ(flash.exitCode(), 7);
    const std::vector<json> all = events(flash.out());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(texts(all, "error"), (std::vector<std::string>{kRefused, c.line}));
    std::vector<std::string> outcomes;
    for (const json& event : all) {
      if (event.at("event") == "outcome") outcomes.push_back(event.at("detail").get<std::string>());
    }
    EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
    EXPECT_EQ(all.back().value("exit_code", -1), 7);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    check(c);
  }
}

// Once the device took the end code only the pause before the final message
// is left: the first Ctrl-C says so, and a second one ends the program with
// the lines the update ends with, the log line among them; a device that
// read back another version than the image's ends with that line and its
// own exit code there too. The recording tells the test when the end
// code's reply came.
TEST_F(CliSignalsTest, CtrlCInThePauseAfterTheEndCodeKeepsTheUpdatesLastLines) {
  const std::string differs = "Update written, but the device reports version FF.FF.FF, not the image's 01.02.03";
  struct Case {
    const char* name;
    bool asJson;
    const char* faults;
    std::string last;  // the update's last line
    int exitCode;
  };
  const Case cases[] = {
      {"text", false, "", kComplete, 0},
      {"--json", true, "", kComplete, 0},
      {"text, another version read back", false, " --stale version", differs, 12},
      {"--json, another version read back", true, " --stale version", differs, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = path(std::string(c.asJson ? "json" : "text") + (*c.faults ? "-stale" : "") + ".jsonl");
    FifoReader recording(fifo);
    ASSERT_TRUE(recording.opened());
    ChildProcess flash(commandLine("flash {dir}/fw.bin --config {dir}/patient.xml --device sim --record " + fifo +
                                   c.faults + (c.asJson ? " --json" : "")));
    // The reply to the end code (command c3, accepted as f3).
    ASSERT_TRUE(recording.readUntil("\"event\":\"recv\",\"report\":\"5549f3", kLineLimit)) << flash.err();
    flash.signal(SIGINT);
    ASSERT_TRUE(waitForLine(flash, c.asJson, kFinishing)) << flash.out() << flash.err();
    flash.signal(SIGINT);
    ASSERT_TRUE(flash.wait(kLineLimit));
    EXPECT_EQ(flash.exitCode(), c.exitCode);
    if (c.asJson) {
      const std::vector<json> all = events(flash.out());
      ASSERT_FALSE(all.empty());
      EXPECT_EQ(texts(all, "error"), std::vector<std::string>{kFinishing});
      EXPECT_EQ(texts(all, "log").back(), c.last);
      EXPECT_EQ(texts(all, "message"), std::vector<std::string>{c.last});
      EXPECT_EQ(all.back().value("exit_code", -1), c.exitCode);
    } else {
      EXPECT_EQ(lines(flash.out()).back(), c.last);
      EXPECT_EQ(messages(flash.err()), (std::vector<std::string>{std::string("updater-cli: ") + kFinishing, c.last}));
    }
  }
}

}  // namespace
