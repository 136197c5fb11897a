// flash writes one device the way it writes several: each behaviour below is
// run for one device and for three, over loopback (devices the test hosts,
// each holding a chosen reply until the test lets it go, so the run is in a
// known phase however slow the machine) and in the program's own process
// (simulated devices that stay silent at a chosen report).
#include <dirent.h>
#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "tests/cli/CliFixture.h"
#include "tests/cli/HostedDevice.h"

namespace {

using json = nlohmann::json;

constexpr std::chrono::milliseconds kLineLimit{30000};

const char kRefused[] = "an update is running and cannot be interrupted; Ctrl-C again within 5 seconds aborts it";
const char kDone[] = "Update complete. New version is 01.02.03";
const char kFinishing[] = "the update is complete and the program is finishing";
const char kNothingWritten[] = "updater-cli: interrupted before the update started: nothing was written";

// Where a device is when the second Ctrl-C comes.
struct PhaseRow {
  const char* phase;     // as the phase events name it
  int heldReply;         // the loopback device holds this reply (start, erase, blocks, version, end)
  const char* silentAt;  // the simulated device in the process never answers this; null: no such row
  bool pauseAfterEnd;    // the end reply went out: the run is in its pause before the success line
  int exitCode;
  const char* result;  // each device's outcome
};
// Before anything is written the first Ctrl-C ends the run (130, the
// signal's status); the others take two.
const PhaseRow kPhaseRows[] = {
    {"connect", 1, "start:1", false, 130, "aborted"}, {"erase", 2, "erase", false, 7, "aborted"},
    {"writing", 6, "data:4", false, 7, "aborted"},  // three of the 16 blocks written
    {"end", 20, "end", false, 7, "aborted"},        {"end", 20, nullptr, true, 0, "updated"},
};

std::string rowName(const PhaseRow& row) { return row.pauseAfterEnd ? "pause after the end" : row.phase; }

// The threads of process `pid` now blocked in one of `calls`.
std::set<std::string> threadsIn(pid_t pid, const std::set<long>& calls) {
  std::set<std::string> found;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return found;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream syscallFile(tasks + "/" + entry->d_name + "/syscall");
    long number = -1;
    if (syscallFile >> number && calls.count(number) != 0) found.insert(entry->d_name);
  }
  ::closedir(dir);
  return found;
}

const std::set<long> kWaitsForAReply = {SYS_ppoll,
#ifdef SYS_poll
                                        SYS_poll,
#endif
                                        SYS_pselect6};
const std::set<long> kSleeps = {
    SYS_clock_nanosleep,
#ifdef SYS_nanosleep
    SYS_nanosleep,
#endif
};

class CliOneAndManyTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
    // A time-out longer than any hold of the test: a device that holds its
    // reply, or stays silent, keeps the run in its phase until the test
    // moves on.
    writePatientDocument();
  }

  // Reads standard output until a line holds `text`.
  static bool readUntil(ChildProcess& child, const std::string& text) {
    std::string line;
    while (child.readLine(line, kLineLimit)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Reads --json output until each of `devices` has had the phase event
  // `phase` (one device: its events may name none).
  static bool readUntilPhase(ChildProcess& child, const std::string& phase, size_t devices) {
    std::set<std::string> there;
    std::string line;
    while (there.size() < devices && child.readLine(line, kLineLimit)) {
      const json event = json::parse(line, nullptr, false);
      if (event.is_object() && event.value("event", "") == "phase" && event.value("phase", "") == phase) {
        there.insert(event.value("device", ""));
      }
    }
    return there.size() >= devices;
  }

  // Waits until `count` threads of the process wait for a reply (each
  // device's has sent its report and polls for the answer), and gives them.
  static bool waitUntilWaiting(pid_t pid, size_t count, std::set<std::string>& threads) {
    const auto deadline = ChildProcess::Clock::now() + kLineLimit;
    while (ChildProcess::Clock::now() < deadline) {
      threads = threadsIn(pid, kWaitsForAReply);
      if (threads.size() >= count) return true;
      std::this_thread::yield();
    }
    return false;
  }

  // Waits until every thread of `threads` sleeps: the update of each has had
  // its end reply and waits out the pause before the success line.
  static bool waitUntilAllSleep(pid_t pid, const std::set<std::string>& threads) {
    const auto deadline = ChildProcess::Clock::now() + kLineLimit;
    while (ChildProcess::Clock::now() < deadline) {
      const std::set<std::string> sleeping = threadsIn(pid, kSleeps);
      if (std::includes(sleeping.begin(), sleeping.end(), threads.begin(), threads.end())) return true;
      std::this_thread::yield();
    }
    return false;
  }

  struct Ended {
    int exitCode = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;  // without progress lines
  };

  // Ctrl-C, its answer (the refusal, or in the pause after the end that
  // the update is complete), then Ctrl-C again; reads the run to its end.
  // Before anything is written the first one ends it.
  static Ended interrupt(ChildProcess& flash, bool asJson, const PhaseRow& row) {
    flash.signal(SIGINT);
    if (row.exitCode != 130) {
      const char* answer = row.pauseAfterEnd ? kFinishing : kRefused;
      const bool refused = asJson ? readUntil(flash, answer) : flash.waitForError(answer, kLineLimit);
      EXPECT_TRUE(refused) << "the first Ctrl-C was not answered: " << flash.out() << flash.err();
      flash.signal(SIGINT);
    }
    EXPECT_TRUE(flash.wait(kRunLimit)) << "did not end after the Ctrl-C";
    return {flash.exitCode(), lines(flash.out()), messages(flash.err())};
  }

  // The outcome events by device, and whether exactly one result event
  // ends the output with `exitCode`.
  static std::map<std::string, json> outcomes(const std::vector<std::string>& out, int exitCode) {
    std::map<std::string, json> byDevice;
    int results = 0;
    json last;
    for (const std::string& line : out) {
      const json event = json::parse(line, nullptr, false);
      EXPECT_TRUE(event.is_object()) << line;
      if (!event.is_object()) continue;
      last = event;
      if (event.value("event", "") == "result") ++results;
      if (event.value("event", "") == "outcome") {
        EXPECT_EQ(byDevice.count(event.value("device", "")), 0u) << "two outcomes: " << line;
        byDevice[event.value("device", "")] = event;
      }
    }
    EXPECT_EQ(results, 1) << "one result event";
    EXPECT_EQ(last.value("event", ""), "result");
    EXPECT_EQ(last.value("exit_code", -1), exitCode);
    return byDevice;
  }

  // Text: several devices end in the summary, one row each (in order), then
  // the total; one device in its final line.
  static void expectText(const Ended& ended, const std::vector<std::string>& devices, const PhaseRow& row) {
    if (devices.size() == 1) {
      ASSERT_FALSE(ended.err.empty());
      const std::string& last = ended.err.back();
      if (row.exitCode == 0) {
        EXPECT_EQ(last, kDone);
      } else {
        EXPECT_NE(last, kDone);
        const std::string phase = row.phase;
        if (phase == "connect") {
          EXPECT_EQ(last, kNothingWritten);
        }
        if (phase == "erase") {
          EXPECT_EQ(last, "updater-cli: update aborted: the device is in upgrade mode and may be partly erased: run "
                          "flash again without switching it off");
        }
        if (phase == "writing") {
          const std::regex aborted(
              "updater-cli: update aborted: the device is erased and written up to ([0-9]+)%, still in upgrade "
              "mode: it will not start until it is flashed; run flash again");
          std::smatch percent;
          ASSERT_TRUE(std::regex_match(last, percent, aborted)) << last;
          EXPECT_GT(std::stoi(percent[1]), 0) << last;
        }
        if (phase == "end") {
          EXPECT_EQ(last.rfind("updater-cli: update aborted: the image is written", 0), 0u) << last;
        }
      }
      return;
    }
    const std::string total = row.exitCode == 0 ? "3 of 3 devices updated" : "0 of 3 devices updated";
    ASSERT_FALSE(ended.out.empty());
    EXPECT_EQ(ended.out.back().rfind(total, 0), 0u) << ended.out.back();
    // One row each, after the heading and in device order.
    size_t at = ended.out.size();
    for (size_t i = 0; i < ended.out.size(); ++i) {
      if (ended.out[i].rfind("device ", 0) == 0) at = i;
    }
    ASSERT_LT(at, ended.out.size()) << "no summary";
    ASSERT_GE(ended.out.size(), at + 1 + devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
      EXPECT_EQ(ended.out[at + 1 + i].rfind(devices[i] + " ", 0), 0u) << ended.out[at + 1 + i];
    }
  }

  static void expectJson(const Ended& ended, const std::vector<std::string>& devices, const PhaseRow& row) {
    const std::map<std::string, json> byDevice = outcomes(ended.out, row.exitCode);
    EXPECT_EQ(byDevice.size(), devices.size());
    for (const std::string& device : devices) {
      SCOPED_TRACE(device);
      EXPECT_EQ(byDevice.count(device), 1u) << "no outcome";
      if (byDevice.count(device) == 0) continue;
      EXPECT_EQ(byDevice.at(device).value("result", ""), row.result);
      EXPECT_EQ(byDevice.at(device).value("exit_code", -1), row.exitCode);
    }
  }

  // One row of the second Ctrl-C over loopback; a failed assertion ends
  // this row only.
  void secondCtrlCOverLoopback(const PhaseRow& row, size_t count, bool asJson) {
    std::vector<std::unique_ptr<HostedDevice>> hosted;
    std::vector<std::string> devices;
    std::string ports;
    for (size_t i = 0; i < count; ++i) {
      hosted.push_back(std::make_unique<HostedDevice>(row.heldReply));
      ASSERT_NE(hosted.back()->port(), 0);
      devices.push_back("tcp:" + std::to_string(hosted.back()->port()));
      ports += (ports.empty() ? "" : ",") + std::to_string(hosted.back()->port());
    }
    ChildProcess flash(commandLine(flashLine(row, asJson) + " --device tcp:" + ports + (count > 1 ? " --all" : "")));
    for (auto& device : hosted) ASSERT_TRUE(device->waitUntilHeld(kLineLimit)) << flash.out() << flash.err();
    if (row.pauseAfterEnd) {
      // The threads that wait for the end reply; once it has come, they
      // sleep through the pause.
      std::set<std::string> waiting;
      ASSERT_TRUE(waitUntilWaiting(flash.pid(), count, waiting));
      for (auto& device : hosted) device->release();
      ASSERT_TRUE(waitUntilAllSleep(flash.pid(), waiting));
    }
    const Ended ended = interrupt(flash, asJson, row);
    EXPECT_EQ(ended.exitCode, row.exitCode);
    if (asJson) {
      expectJson(ended, devices, row);
    } else {
      expectText(ended, devices, row);
    }
  }

  void secondCtrlCInTheProcess(const PhaseRow& row, size_t count) {
    std::vector<std::string> devices;
    for (size_t i = 1; i <= count; ++i) devices.push_back("sim:" + std::to_string(i));
    // The phase events say when every device has come to the silent report.
    ChildProcess flash(commandLine(flashLine(row, true) + " --device sim --silent " + row.silentAt +
                                   (count > 1 ? " --all --sim-count 3" : "")));
    ASSERT_TRUE(readUntilPhase(flash, row.phase, count)) << flash.out() << flash.err();
    const Ended ended = interrupt(flash, true, row);
    EXPECT_EQ(ended.exitCode, row.exitCode);
    expectJson(ended, devices, row);
  }

  std::string flashLine(const PhaseRow& row, bool asJson) const {
    return std::string("flash {dir}/fw.bin --config {dir}/patient.xml") + (row.pauseAfterEnd ? "" : " --no-pause") +
           (asJson ? " --json" : "");
  }
};

// A second Ctrl-C ends the run at once, and honestly: each device is what
// is known of it (updated once its end code was accepted, also during the
// pause after it; otherwise aborted), the exit code follows, the text ends
// in the summary or the one device's final line, and --json in one outcome
// per device and one result.
TEST_F(CliOneAndManyTest, ASecondCtrlCOverLoopback) {
  for (const PhaseRow& row : kPhaseRows) {
    for (size_t count : {size_t{1}, size_t{3}}) {
      for (bool asJson : {false, true}) {
        SCOPED_TRACE(rowName(row) + ", " + std::to_string(count) + " device(s)" + (asJson ? ", --json" : ""));
        secondCtrlCOverLoopback(row, count, asJson);
      }
    }
  }
}

TEST_F(CliOneAndManyTest, ASecondCtrlCInTheProcess) {
  for (const PhaseRow& row : kPhaseRows) {
    if (row.silentAt == nullptr) continue;
    for (size_t count : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(rowName(row) + ", " + std::to_string(count) + " device(s)");
      secondCtrlCInTheProcess(row, count);
    }
  }
}

std::string busyLine(int port) {
  const std::string at = std::to_string(port);
  return "updater-cli: the device is there (tcp:" + at + "  1234:5678  simulated device on 127.0.0.1:" + at +
         ") but in use by another program: close that one and try again";
}

// A host that holds a device's connection and says nothing.
class IdleHost {
 public:
  explicit IdleHost(int port) { connected_ = socket_.connectLocal(static_cast<uint16_t>(port)); }
  bool connected() const { return connected_; }

 private:
  CLoopbackSocket socket_;
  bool connected_ = false;
};

// A named device that another program holds is never left out: alone it
// ends the run with exit 5 and says why; among others it is a failed row
// with code 5, and the run's code is the worst of the devices'.
TEST_F(CliOneAndManyTest, ABusyDeviceIsAFailedRowNeverLeftOut) {
  for (size_t count : {size_t{1}, size_t{3}}) {
    for (bool asJson : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + " device(s)" + (asJson ? ", --json" : ""));
      // A failed assertion ends this row only.
      [&] {
        std::vector<std::unique_ptr<HostedDevice>> hosted;
        std::vector<std::string> devices;
        std::string ports;
        for (size_t i = 0; i < count; ++i) {
          hosted.push_back(std::make_unique<HostedDevice>());
          ASSERT_NE(hosted.back()->port(), 0);
          devices.push_back("tcp:" + std::to_string(hosted.back()->port()));
          ports += (ports.empty() ? "" : ",") + std::to_string(hosted.back()->port());
        }
        const size_t busy = count / 2;  // the one device, or the middle one
        IdleHost other(hosted[busy]->port());
        ASSERT_TRUE(other.connected());
        const Run result = run("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device tcp:" + ports +
                               (count > 1 ? " --all" : "") + (asJson ? " --json" : ""));
        EXPECT_EQ(result.exitCode, 5);
        if (asJson) {
          const std::map<std::string, json> byDevice = outcomes(result.out, 5);
          EXPECT_EQ(byDevice.size(), count);
          for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(devices[i]);
            EXPECT_EQ(byDevice.count(devices[i]), 1u) << "left out";
            if (byDevice.count(devices[i]) == 0) continue;
            EXPECT_EQ(byDevice.at(devices[i]).value("exit_code", -1), i == busy ? 5 : 0);
            if (i == busy) {
              EXPECT_NE(byDevice.at(devices[i]).value("result", ""), "updated");
            }
          }
        } else if (count == 1) {
          ASSERT_FALSE(result.err.empty());
          EXPECT_EQ(result.err.back(), busyLine(hosted[busy]->port()));
        } else {
          ASSERT_FALSE(result.out.empty());
          EXPECT_EQ(result.out.back().rfind("2 of 3 devices updated", 0), 0u) << result.out.back();
          for (const std::string& device : devices) {
            EXPECT_TRUE(std::any_of(result.out.begin(), result.out.end(),
                                    [&](const std::string& line) { return line.rfind(device + " ", 0) == 0; }))
                << device << " left out of the summary";
          }
        }
      }();
    }
  }
}

// --path and --serial together name the union of what each names: the same
// device by both is one device; two different ones are both written, and
// the one named by neither is not.
TEST_F(CliOneAndManyTest, PathAndSerialNameTheUnion) {
  const struct {
    const char* choice;
    std::vector<std::string> written;
  } cases[] = {
      {"--path sim:1 --serial SIM0001", {"sim:1"}},
      {"--path sim:1 --serial SIM0002", {"sim:1", "sim:2"}},
      {"--path sim:3 --serial SIM0001", {"sim:1", "sim:3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    [&] {
      const std::string flash =
          std::string("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --sim-count 3 ") + c.choice;
      const Run text = run(flash);
      EXPECT_EQ(text.exitCode, 0) << ::testing::PrintToString(text.err);
      ASSERT_FALSE(text.out.empty());
      if (c.written.size() == 1) {
        EXPECT_EQ(text.out.back(), kDone);
      } else {
        EXPECT_EQ(text.out.back(),
                  std::to_string(c.written.size()) + " of " + std::to_string(c.written.size()) + " devices updated");
      }
      const Run asJson = run(flash + " --json");
      EXPECT_EQ(asJson.exitCode, 0);
      std::vector<std::string> updated;
      for (const auto& [device, outcome] : outcomes(asJson.out, 0)) {
        if (outcome.value("result", "") == "updated") updated.push_back(device);
      }
      EXPECT_EQ(updated, c.written);
    }();
  }
}

// -q, -v and the device-state line after a failure apply to each device,
// for one as for three; with several, each line says which device it is
// about. The first device refuses the erase.
TEST_F(CliOneAndManyTest, QuietVerboseAndTheStateLineApplyPerDevice) {
  const std::string stateLine = "the device is in upgrade mode and may be partly erased";
  for (size_t count : {size_t{1}, size_t{3}}) {
    SCOPED_TRACE(std::to_string(count) + " device(s)");
    [&] {
      const std::string flash =
          "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --sim-fault-device 1 --refuse erase" +
          std::string(count > 1 ? " --all --sim-count 3" : "");
      std::vector<std::string> devices;
      for (size_t i = 1; i <= count; ++i) devices.push_back("sim:" + std::to_string(i));
      const auto about = [&](const std::string& line, const std::string& device) {
        return count == 1 || line.find(device) != std::string::npos;
      };

      // Text: the failed device's state line; with -v each device's timing.
      const Run verbose = run(flash + " -v");
      EXPECT_EQ(verbose.exitCode, 7);
      EXPECT_TRUE(std::any_of(verbose.err.begin(), verbose.err.end(), [&](const std::string& line) {
        return line.find(stateLine) != std::string::npos && about(line, "sim:1");
      })) << ::testing::PrintToString(verbose.err);
      for (const std::string& device : devices) {
        const bool timed = std::any_of(verbose.err.begin(), verbose.err.end(), [&](const std::string& line) {
          return line.find("reports answered; round trip median") != std::string::npos && about(line, device);
        });
        EXPECT_TRUE(timed) << device << ": " << ::testing::PrintToString(verbose.err);
      }

      // Text, -q: the log held back comes out after the failure, before the
      // summary; no progress.
      const Run quiet = run(flash + " -q");
      EXPECT_EQ(quiet.exitCode, 7);
      EXPECT_TRUE(quiet.progress.empty());
      const auto held = std::find_if(quiet.out.begin(), quiet.out.end(), [](const std::string& line) {
        return line.find("Can't erase mcu(1095)") != std::string::npos;
      });
      ASSERT_NE(held, quiet.out.end()) << ::testing::PrintToString(quiet.out);
      if (count > 1) {
        const auto heading = std::find_if(quiet.out.begin(), quiet.out.end(),
                                          [](const std::string& line) { return line.rfind("device ", 0) == 0; });
        ASSERT_NE(heading, quiet.out.end());
        EXPECT_LT(held, heading) << "the held log comes before the summary";
      }

      // --json with -q: no progress and no phases, and still one outcome per
      // device and the result; with -v a timing event per device.
      const Run jsonQuiet = run(flash + " --json -q");
      EXPECT_EQ(jsonQuiet.exitCode, 7);
      for (const std::string& line : jsonQuiet.out) {
        const json event = json::parse(line, nullptr, false);
        ASSERT_TRUE(event.is_object()) << line;
        EXPECT_NE(event.value("event", ""), "progress") << line;
        EXPECT_NE(event.value("event", ""), "phase") << line;
      }
      EXPECT_EQ(outcomes(jsonQuiet.out, 7).size(), count);

      const Run jsonVerbose = run(flash + " --json -v");
      EXPECT_EQ(jsonVerbose.exitCode, 7);
      std::map<std::string, int> timings;
      for (const std::string& line : jsonVerbose.out) {
        const json event = json::parse(line, nullptr, false);
        ASSERT_TRUE(event.is_object()) << line;
        if (event.value("event", "") == "timing") ++timings[count == 1 ? "sim:1" : event.value("device", "")];
      }
      std::map<std::string, int> each;
      for (const std::string& device : devices) each[device] = 1;
      EXPECT_EQ(timings, each);
      const std::map<std::string, json> byDevice = outcomes(jsonVerbose.out, 7);
      for (const std::string& device : devices) {
        EXPECT_EQ(byDevice.count(device), 1u) << device;
        if (byDevice.count(device) == 0) continue;
        EXPECT_EQ(byDevice.at(device).value("exit_code", -1), device == "sim:1" ? 7 : 0);
      }
    }();
  }
}

}  // namespace
