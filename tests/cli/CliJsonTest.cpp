// updater-cli as a script uses it: --json read back with a JSON parser
// event by event, -q and -v.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

#include "tests/cli/CliFixture.h"

namespace {

using nlohmann::json;

class CliJsonTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
  }

  // Every line of standard output parsed as one JSON object with an
  // "event"; a line that is not fails the test.
  static std::vector<json> events(const Run& result) {
    std::vector<json> parsed;
    for (const std::string& line : result.out) {
      json event = json::parse(line, nullptr, false);
      EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
      if (event.is_discarded()) continue;
      EXPECT_TRUE(event.is_object() && event.contains("event") && event["event"].is_string()) << line;
      parsed.push_back(std::move(event));
    }
    return parsed;
  }

  static std::vector<json> only(const std::vector<json>& all, const std::string& kind) {
    std::vector<json> kept;
    for (const json& event : all) {
      if (event.value("event", "") == kind) kept.push_back(event);
    }
    return kept;
  }

  static std::vector<std::string> texts(const std::vector<json>& all, const std::string& kind) {
    std::vector<std::string> kept;
    for (const json& event : only(all, kind)) kept.push_back(event.at("text").get<std::string>());
    return kept;
  }
};

constexpr int kOk = 0;
constexpr int kNoDevice = 5;
constexpr int kUpdateFailed = 7;
const char kDone[] = "Update complete. New version is 01.02.03";
const std::string kFlash = "flash {dir}/fw.bin --config {dir}/dev.xml --device sim --no-pause";

TEST_F(CliJsonTest, AFlashIsTheCoresLogThePhasesTheProgressAndTheResult) {
  const Run plain = run(kFlash);
  const Run result = run(kFlash + " --json");
  ASSERT_EQ(plain.exitCode, kOk);
  EXPECT_EQ(result.exitCode, kOk);
  EXPECT_TRUE(result.err.empty() && result.progress.empty()) << "everything is on standard output";
  const std::vector<json> all = events(result);
  ASSERT_FALSE(all.empty());

  // The core's log, line for line as without --json.
  EXPECT_EQ(texts(all, "log"), plain.out);
  EXPECT_EQ(texts(all, "message"), std::vector<std::string>{kDone});

  std::vector<std::string> phases;
  for (const json& event : only(all, "phase")) phases.push_back(event.at("phase"));
  EXPECT_EQ(phases, (std::vector<std::string>{"verify", "connect", "erase", "writing", "version", "end"}));

  // Progress rises to the whole image, 100 % at the end.
  const std::vector<json> progress = only(all, "progress");
  ASSERT_FALSE(progress.empty());
  int lastPercent = 0;
  long long lastBytes = 0;
  for (const json& event : progress) {
    EXPECT_GT(event.at("percent").get<int>(), lastPercent) << event;
    EXPECT_GT(event.at("bytes").get<long long>(), lastBytes) << event;
    EXPECT_EQ(event.at("total").get<long long>(), 256) << event;
    EXPECT_GE(event.at("rate").get<long long>(), 0) << event;
    EXPECT_EQ(event.at("attempt").get<int>(), 1) << event;
    lastPercent = event.at("percent");
    lastBytes = event.at("bytes");
  }
  EXPECT_EQ(lastPercent, 100);
  EXPECT_EQ(lastBytes, 256);

  // The result is the last event and names the device.
  const json& end = all.back();
  EXPECT_EQ(end.at("event"), "result");
  EXPECT_EQ(end.at("command"), "flash");
  EXPECT_EQ(end.at("exit_code"), kOk);
  EXPECT_EQ(end.at("device").at("path"), "sim:1");
  EXPECT_EQ(end.at("device").at("serial"), "SIM0001");
  EXPECT_EQ(end.at("device").at("vid"), 0x1234);
  EXPECT_EQ(end.at("device").at("pid"), 0x5678);
  EXPECT_EQ(only(all, "result").size(), 1u);
}

TEST_F(CliJsonTest, FailuresEndInTheirExitCodeWithTheReasonsAsEvents) {
  struct Case {
    const char* name;
    std::string line;
    int exitCode;
    std::vector<std::string> messages;  // "message" events: the core's modal texts
    std::string errorStart;             // the start of the last "error" event
    bool device;                        // the result names a device
  };
  const Case cases[] = {
      {"erase refused", kFlash + " --refuse erase", kUpdateFailed, {"Device erase flash error(1135)"},
       "the device is in upgrade mode and may be partly erased", true},
      {"vanishes while written", kFlash + " --vanish-after 6", kUpdateFailed,
       {"Device download data Error(1276)"}, "the device is erased and written up to", true},
      {"no device", "connect --config {dir}/dev.xml --device sim --appear-after-ms 60000", kNoDevice,
       {"Can't find device, please connect device!"}, "", false},
      {"image missing", "flash {dir}/none.bin --config {dir}/dev.xml --device sim --json", 4, {},
       "can't open image", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    if (line.find("--json") == std::string::npos) line += " --json";
    const Run result = run(line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_TRUE(result.err.empty()) << result.err.front();
    const std::vector<json> all = events(result);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(texts(all, "message"), c.messages);
    const std::vector<std::string> errors = texts(all, "error");
    if (!c.errorStart.empty()) {
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.back().rfind(c.errorStart, 0), 0u) << errors.back();
    }
    const json& end = all.back();
    EXPECT_EQ(end.at("event"), "result");
    EXPECT_EQ(end.at("exit_code"), c.exitCode);
    EXPECT_EQ(end.at("device").is_object(), c.device) << end;
  }
}

TEST_F(CliJsonTest, ListAndInfoAreEventsToo) {
  const Run listed = run("list --config {dir}/dev.xml --device sim --sim-count 2 --json");
  EXPECT_EQ(listed.exitCode, kOk);
  const std::vector<json> devices = only(events(listed), "device");
  ASSERT_EQ(devices.size(), 2u);
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i].at("path"), "sim:" + std::to_string(i + 1));
    EXPECT_EQ(devices[i].at("serial"), "SIM000" + std::to_string(i + 1));
    EXPECT_EQ(devices[i].at("vid"), 0x1234);
    EXPECT_EQ(devices[i].at("pid"), 0x5678);
  }
  EXPECT_EQ(events(listed).back().at("event"), "result");

  const Run plain = run("info --config {dir}/dev.xml");
  const Run info = run("info --config {dir}/dev.xml --json");
  EXPECT_EQ(info.exitCode, kOk);
  EXPECT_EQ(texts(events(info), "log"), plain.out);
}

// Text the program did not write itself (here a file name with a quote, a
// control character and a byte that is not UTF-8) stays one well-formed
// object, the control character and the bad byte replaced as in the text
// line. (No backslash: the log names the file from the last one on, as the
// desktop programs do.)
TEST_F(CliJsonTest, HostileTextStaysOneWellFormedObject) {
  const std::string name = "q\"\x01\xff.bin";
  write(name, read("fw.bin"));
  const Run result = run("verify {dir}/" + name + " --config {dir}/dev.xml --json");
  EXPECT_EQ(result.exitCode, kOk);
  const std::vector<json> all = events(result);
  const std::vector<std::string> logs = texts(all, "log");
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.front(), expand("Open {dir}/q\"??.bin"));
  EXPECT_EQ(all.back().at("exit_code"), kOk);
}

TEST_F(CliJsonTest, QuietKeepsOnlyTheResultAndWhatAFailureNeeds) {
  const Run done = run(kFlash + " -q");
  EXPECT_EQ(done.exitCode, kOk);
  EXPECT_TRUE(done.out.empty()) << done.out.front();
  EXPECT_TRUE(done.progress.empty()) << done.progress.front();
  EXPECT_EQ(done.err, std::vector<std::string>{kDone});

  // After a failure the log held back is shown: it says what happened.
  const Run refused = run(kFlash + " -q --refuse erase");
  EXPECT_EQ(refused.exitCode, kUpdateFailed);
  EXPECT_TRUE(refused.progress.empty());
  const std::vector<std::string> log = {expand("Open {dir}/fw.bin"), "Verify bin file", "Bin verify passed", "",
                                        "Current version: vFF.FF.FF", "Can't erase mcu(1095)",
                                        "Can't erase mcu(1095)", "Device erase flash error(1135)"};
  EXPECT_EQ(refused.out, log);
  EXPECT_EQ(refused.err, (std::vector<std::string>{"Device erase flash error(1135)", stateAfter("erase")}));

  // What list writes is its result.
  const Run listed = run("list --config {dir}/dev.xml --device sim -q");
  EXPECT_EQ(listed.exitCode, kOk);
  EXPECT_EQ(listed.out.size(), 1u);
  // And so is what info writes, every line of it.
  const Run described = run("info --config {dir}/dev.xml -q");
  EXPECT_EQ(described.exitCode, kOk);
  EXPECT_FALSE(described.out.empty());
  EXPECT_EQ(described.out, run("info --config {dir}/dev.xml").out);
}

// Every report takes the device 2 ms, and the first data report 900 ms: the
// median is one of the 2 ms ones, the p99 the slow one. The simulated
// device keeps its own clock against the time-out, so the count does not
// depend on the machine's speed, and each round trip lasts at least what
// the device spent on it.
TEST_F(CliJsonTest, VerboseSumsUpTheRoundTrips) {
  const std::string slowBlock = " -v --report-time-ms 2 --late data:1 --late-ms 900";
  // Connect, erase, 16 blocks, the version and the end.
  constexpr int kReports = 20;
  const Run plain = run(kFlash + slowBlock);
  EXPECT_EQ(plain.exitCode, kOk);
  ASSERT_FALSE(plain.err.empty());
  const std::regex summary(R"((\d+) reports answered; round trip median (\d+\.\d\d) ms, p99 (\d+\.\d\d) ms)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(plain.err.back(), match, summary)) << plain.err.back();
  EXPECT_EQ(std::stoi(match[1]), kReports);
  const double median = std::stod(match[2]), p99 = std::stod(match[3]);
  EXPECT_GE(median, 2.0);
  EXPECT_GE(p99, 900.0);
  EXPECT_LT(median, p99);

  const Run asJson = run(kFlash + slowBlock + " --json");
  EXPECT_EQ(asJson.exitCode, kOk);
  const std::vector<json> timing = only(events(asJson), "timing");
  ASSERT_EQ(timing.size(), 1u);
  EXPECT_EQ(timing[0].at("reports").get<int>(), kReports);
  const long long medianUs = timing[0].at("median_us"), p99Us = timing[0].at("p99_us");
  EXPECT_GE(medianUs, 2000);
  EXPECT_GE(p99Us, 900000);
  EXPECT_LT(medianUs, p99Us);
}

// -q with --json means what it means with text: no progress events, the log
// held back and, after a failure, written before the events that end the
// run (each device's outcome, the result); messages, errors and the result
// always. The held log is the very log of the same run without -q.
TEST_F(CliJsonTest, QuietHoldsTheLogUntilAFailureAndDropsTheProgress) {
  struct Case {
    const char* name;
    std::string line;
    int exitCode;
    bool logShown;
    bool writes;  // some device got as far as writing: without -q there is progress
  };
  const std::string many = " --all --sim-count 3";
  const Case cases[] = {
      {"one device updated", kFlash, kOk, false, true},
      {"one device refused", kFlash + " --refuse erase", kUpdateFailed, true, false},
      {"three devices updated", kFlash + many, kOk, false, true},
      {"one of three refused", kFlash + many + " --sim-fault-device 2 --refuse erase", kUpdateFailed, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run loud = run(c.line + " --json");
    const Run quiet = run(c.line + " --json -q");
    EXPECT_EQ(loud.exitCode, c.exitCode);
    EXPECT_EQ(quiet.exitCode, c.exitCode);
    EXPECT_TRUE(quiet.err.empty() && quiet.progress.empty()) << "everything is on standard output";
    const std::vector<json> all = events(quiet);
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(only(all, "progress").empty());
    EXPECT_EQ(only(events(loud), "progress").empty(), !c.writes);
    EXPECT_EQ(texts(all, "message").size(), texts(events(loud), "message").size());
    EXPECT_EQ(texts(all, "error"), texts(events(loud), "error"));

    std::vector<std::string> held = texts(all, "log");
    std::vector<std::string> log = texts(events(loud), "log");
    if (!c.logShown) {
      EXPECT_TRUE(held.empty()) << held.front();
    } else {
      // Several devices' lines interleave as their threads run.
      std::sort(held.begin(), held.end());
      std::sort(log.begin(), log.end());
      EXPECT_EQ(held, log);
      // Held lines come out together, after everything the run said while
      // it went on and before what ends it.
      size_t firstLog = all.size(), lastLog = 0, firstEnd = all.size();
      for (size_t i = 0; i < all.size(); ++i) {
        const std::string kind = all[i].at("event");
        if (kind == "log") firstLog = std::min(firstLog, i), lastLog = i;
        if ((kind == "outcome" || kind == "result") && firstEnd == all.size()) firstEnd = i;
      }
      EXPECT_LT(lastLog, firstEnd);
      EXPECT_EQ(lastLog - firstLog + 1, held.size()) << "the held lines come as one block";
    }
    EXPECT_EQ(all.back().at("event"), "result");
    EXPECT_EQ(all.back().at("exit_code"), c.exitCode);
  }
}

}  // namespace
