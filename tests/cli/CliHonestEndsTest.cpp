// updater-cli at the edges of a run: a device that reads back another
// version than the image's, configurations whose sections cannot carry what
// verification checks, texts that must reach a terminal and a JSON reader
// alike, and the names and words of the smaller ends.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "tests/cli/CliFixture.h"
#include "tests/cli/HostedDevice.h"

namespace {

using nlohmann::json;

enum Exit { kOk = 0, kUsage = 2, kConfig = 3, kUpdate = 7, kWaitTimedOut = 10, kVersionDiffers = 12 };

const char kFlash[] = "flash {dir}/fw.bin --config {dir}/dev.xml --device sim --no-pause";
const char kStaleLine[] = "Update written, but the device reports version FF.FF.FF, not the image's 01.02.03";
const char kStaleText[] = "written, but the device reports version FF.FF.FF, not the image's 01.02.03";

class CliHonestEndsTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
  }

  // dev.xml with one text replaced, as `name`.
  void writeVariant(const std::string& name, const std::string& from, const std::string& to) {
    std::string text = kDeviceDocument;
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write(name, text);
  }

  static std::vector<json> events(const Run& result) {
    std::vector<json> parsed;
    for (const std::string& line : result.out) {
      json event = json::parse(line, nullptr, false);
      EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
      if (!event.is_discarded()) parsed.push_back(std::move(event));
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

  std::vector<std::string> expanded(const std::vector<std::string>& lines) const {
    std::vector<std::string> result;
    for (const std::string& line : lines) result.push_back(expand(line));
    return result;
  }
};

// The version read after the last block is compared with the image's
// version bytes. Before: every row but the last ended in "Update complete.
// New version is FF.FF.FF", outcome updated, exit 0.
TEST_F(CliHonestEndsTest, AVersionReadBackThatIsNotTheImagesIsAnOutcomeOfItsOwn) {
  // Both sections without version bytes: nothing to compare.
  std::string none = kDeviceDocument;
  for (const char* from : {"verLen=\"1\"", "verLen=\"2\""}) none.replace(none.find(from), 10, "verLen=\"0\"");
  write("none.xml", none);
  ASSERT_EQ(run("make-image {dir}/none.bin --config {dir}/none.xml").exitCode, kOk);

  struct Case {
    const char* name;
    std::string line;
    int exitCode;
    std::string lastLog;            // the last line of standard output
    std::vector<std::string> err;   // standard error
  };
  const Case cases[] = {
      {"the device keeps its old version", std::string(kFlash) + " --stale version", kVersionDiffers, kStaleLine,
       {kStaleLine}},
      // The version is read once: a stale answer to the first read is the answer.
      {"stale once", std::string(kFlash) + " --stale version:1", kVersionDiffers, kStaleLine, {kStaleLine}},
      {"the same version", kFlash, kOk, "Update complete. New version is 01.02.03",
       {"Update complete. New version is 01.02.03"}},
      {"no version bytes to compare",
       "flash {dir}/none.bin --config {dir}/none.xml --device sim --no-pause --stale version", kOk,
       "Update complete. New version is ", {"Update complete. New version is "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), c.lastLog);
    EXPECT_EQ(result.err, c.err);
  }
}

// The same outcome in JSON and among several devices, through the one path.
TEST_F(CliHonestEndsTest, TheVersionOutcomeIsTheSameInJsonAndAmongSeveralDevices) {
  struct Case {
    const char* name;
    std::string line;
    int exitCode;
    std::vector<std::pair<std::string, int>> outcomes;  // device, exit code
  };
  const Case cases[] = {
      {"one device", std::string(kFlash) + " --stale version --json", kVersionDiffers, {{"sim:1", 12}}},
      {"the second of two", std::string(kFlash) + " --all --sim-count 2 --sim-fault-device 2 --stale version --json",
       kVersionDiffers, {{"sim:1", 0}, {"sim:2", 12}}},
      // A half-written device is worse off than one that reports another version.
      {"beside a half-written one",
       std::string(kFlash) +
           " --all --sim-count 2 --sim-fault-device 1 --stale version --sim-fault-device 2 --refuse data --json",
       kUpdate, {{"sim:1", 12}, {"sim:2", 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    const std::vector<json> all = events(result);
    ASSERT_FALSE(all.empty());
    std::vector<std::pair<std::string, int>> outcomes;
    for (const json& outcome : only(all, "outcome")) {
      outcomes.emplace_back(outcome.at("device"), outcome.at("exit_code"));
      if (outcome.at("exit_code") == kVersionDiffers) {
        EXPECT_EQ(outcome.at("result"), "version differs");
        EXPECT_EQ(outcome.at("detail"), kStaleText);
      }
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(all.back().at("event"), "result");
    EXPECT_EQ(all.back().at("exit_code"), c.exitCode);
  }
  // The summary table says it in its result column.
  const Run table = run(std::string(kFlash) + " --all --sim-count 2 --sim-fault-device 2 --stale version");
  EXPECT_EQ(table.exitCode, kVersionDiffers);
  ASSERT_GE(table.out.size(), 3u);
  EXPECT_EQ(table.out[table.out.size() - 2].substr(0, 25), "sim:2   version differs  ");
  EXPECT_NE(table.out[table.out.size() - 2].find(kStaleText), std::string::npos) << table.out[table.out.size() - 2];
  EXPECT_EQ(table.out.back(), "1 of 2 devices updated, 1 failed");
}

// A section that is empty, or whose ids, version bytes or checksum lie
// outside it, is refused when the document is loaded, with a line naming
// the section. Before: each was accepted; make-image made an image for it
// that verified, and flash reported a version the image does not carry.
TEST_F(CliHonestEndsTest, SectionsThatCannotCarryTheirFieldsAreRefusedWhenLoaded) {
  const std::string second = "<section binStartAddr=\"0x80\" size=\"0x80\"";
  struct Case {
    const char* name;
    std::string from, to;
    std::string line;  // the loader's refusal
  };
  const Case cases[] = {
      {"empty section", second, "<section binStartAddr=\"0x80\" size=\"0x0\"", "Error : Section 2 is empty (size 0)"},
      {"start moved past its ids", second, "<section binStartAddr=\"0xF8\" size=\"0x80\"",
       "Error : Section 2 vidAddr 0x0000f0 is outside the section"},
      {"product id before the start", "pidAddr=\"0xF2\"", "pidAddr=\"0x7F\"",
       "Error : Section 2 pidAddr 0x00007f is outside the section"},
      {"version bytes in the other section", "verAddr=\"0xF4\"", "verAddr=\"0x74\"",
       "Error : Section 2 verAddr 0x000074 verLen 2 is outside the section"},
      {"version bytes past the end", "verAddr=\"0xF4\"", "verAddr=\"0xFF\"",
       "Error : Section 2 verAddr 0x0000ff verLen 2 is outside the section"},
      {"checksum across the end", "checksumAddr=\"0xFE\"", "checksumAddr=\"0xFF\"",
       "Error : Section 2 checksumAddr 0x0000ff is outside the section"},
      {"first section too", "vidAddr=\"0x70\"", "vidAddr=\"0x80\"",
       "Error : Section 1 vidAddr 0x000080 is outside the section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(writeVariant("bad.xml", c.from, c.to));
    for (const char* command : {"info", "make-image {dir}/bad.bin", "flash {dir}/fw.bin --device sim --no-pause"}) {
      SCOPED_TRACE(command);
      const Run result = run(std::string(command) + " --config {dir}/bad.xml");
      EXPECT_EQ(result.exitCode, kConfig);
      EXPECT_EQ(result.out, std::vector<std::string>{c.line});
    }
  }
}

// One filter for both sinks: a JSON text is exactly its text line. Before:
// C1 controls went out raw in JSON, ESC as \u001b (which a reader turns
// back into ESC), and bidirectional controls raw in both.
TEST_F(CliHonestEndsTest, JsonTextsAreExactlyTheTextLines) {
  const std::string image = read("fw.bin");
  struct Case {
    const char* name;
    std::string raw;    // in the image's file name
    std::string shown;  // what both outputs show for it
  };
  const Case cases[] = {
      {"ESC", "\x1b[2J", "?[2J"},
      {"CSI (U+009B)", "\xC2\x9B" "2J", "?2J"},
      {"NEL (U+0085)", "a\xC2\x85" "b", "a?b"},
      {"right-to-left override", "\xE2\x80\xAE" "nib.", "?nib."},
      {"left-to-right embedding and pop", "\xE2\x80\xAA" "x\xE2\x80\xAC", "?x?"},
      {"first-strong and pop isolate", "\xE2\x81\xA8" "x\xE2\x81\xA9", "?x?"},
      {"right-to-left mark", "x\xE2\x80\x8F", "x?"},
      {"not UTF-8", "\xFF\xFE", "??"},
      {"letters of other scripts stay", "\xD7\x90\xE2\x80\x94\xC3\xA9", "\xD7\x90\xE2\x80\x94\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "fw" + c.raw + ".bin";
    write(name, image);
    const std::string line = "verify {dir}/" + name + " --config {dir}/dev.xml";
    const Run text = run(line);
    const Run asJson = run(line + " --json");
    ASSERT_EQ(text.exitCode, kOk);
    ASSERT_EQ(asJson.exitCode, kOk);
    const std::string open = expand("Open {dir}/fw" + c.shown + ".bin");
    ASSERT_FALSE(text.out.empty());
    EXPECT_EQ(text.out.front(), open);
    const std::vector<json> logs = only(events(asJson), "log");
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.front().at("text"), open);
    // Nothing of the raw text anywhere in either output.
    for (const std::string& out : asJson.out) EXPECT_EQ(out.find("\\u001b"), std::string::npos) << out;
    std::filesystem::remove(path(name));
  }
  // The configuration's texts, from info in both forms.
  ASSERT_NO_FATAL_FAILURE(writeVariant("named.xml", "<deviceName>Bench Unit</deviceName>",
                                       "<deviceName>Bench \xC2\x9B" "2J\xE2\x80\xAE" "Unit</deviceName>"));
  const Run text = run("info --config {dir}/named.xml");
  const Run asJson = run("info --config {dir}/named.xml --json");
  std::vector<std::string> jsonTexts;
  for (const json& event : only(events(asJson), "log")) jsonTexts.push_back(event.at("text"));
  EXPECT_EQ(jsonTexts, text.out);
  EXPECT_NE(std::find(text.out.begin(), text.out.end(), "Device:       Bench ?2J?Unit"), text.out.end());
}

// The smaller ends of round three, each a row. Before: the tcp: device's
// result said null, `help help` and `-V flash` were usage errors, the wait
// for one device said "fewer than 1 devices", a folder given to replay:
// was "empty", a document over 4 MiB gave only "Can't parser config", and
// info counted sections from 0.
TEST_F(CliHonestEndsTest, NamesAndWordsOfTheSmallerEnds) {
  HostedDevice device;
  ASSERT_NE(device.port(), 0);
  const std::string tcp = "tcp:" + std::to_string(device.port());
  // Within the limit the loader parses, then over it by a little.
  std::string padded = kDeviceDocument;
  padded += "<!--" + std::string((4 << 20) - padded.size() - 7, ' ') + "-->";
  write("limit.xml", padded);
  write("over.xml", padded + " ");
  std::filesystem::create_directory(path("recordings"));
  const Run asked = run("--version");
  ASSERT_EQ(asked.out.size(), 1u);
  const std::string version = asked.out.front();

  struct Case {
    const char* name;
    std::string line;
    int exitCode;
    std::vector<std::string> out;  // lines expected among standard output ("" : not looked at)
    std::vector<std::string> err;  // standard error, whole
  };
  const Case cases[] = {
      {"help help", "help help", kOk, {"Usage: updater-cli help [COMMAND] [OPTIONS]"}, {}},
      {"-V before a command that lacks its operand", "-V flash", kOk, {version}, {}},
      {"--version before one", "-q --version verify", kOk, {version}, {}},
      {"one device waited for",
       "flash {dir}/fw.bin --config {dir}/dev.xml --device sim --appear-after-ms 60000 --all --wait=1", kWaitTimedOut,
       {},
       {"updater-cli: waiting for the device in upgrade mode: hold MODE and switch it on (at most 1 s)",
        "updater-cli: no device 1234:5678 appeared within 1 s"}},
      {"replay of a folder", "connect --config {dir}/dev.xml --device replay:{dir}/recordings", kUsage, {},
       {"updater-cli: can't replay '{dir}/recordings': it is a folder; name one of the recordings in it"}},
      {"a document at the limit", "info --config {dir}/limit.xml", kOk, {"Device:       Bench Unit"}, {}},
      {"a document just over the limit", "info --config {dir}/over.xml", kConfig,
       {"Can't parser config", "Error : config is 4194305 bytes, more than the 4 MiB allowed"}, {}},
      {"info counts sections from 1", "info --config {dir}/dev.xml", kOk,
       {"  Section 1: binStartAddr 0x000000  size 0x000080  mcuStartAddr 0x008000",
        "  Section 2: binStartAddr 0x000080  size 0x000080  mcuStartAddr 0x009000"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    for (const std::string& line : c.out) {
      EXPECT_NE(std::find(result.out.begin(), result.out.end(), expand(line)), result.out.end())
          << expand(line) << " in " << ::testing::PrintToString(result.out);
    }
    EXPECT_EQ(result.err, expanded(c.err));
  }

  // Every result of a command of one device names its device, tcp: too.
  struct Named {
    const char* name;
    std::string line;
    int exitCode;
    std::string path;
  };
  const Named named[] = {
      {"connect, sim", "connect --config {dir}/dev.xml --device sim --json", kOk, "sim:1"},
      {"connect, tcp", "connect --config {dir}/dev.xml --device " + tcp + " --json", kOk, tcp},
      {"flash, tcp", "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device " + tcp + " --json", kOk, tcp},
  };
  for (const Named& c : named) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line);
    const std::vector<json> all = events(result);
    ASSERT_FALSE(all.empty());
    const json& end = all.back();
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(end.at("event"), "result");
    EXPECT_TRUE(end.at("device").is_object()) << end;
    if (!end.at("device").is_object()) continue;
    EXPECT_EQ(end.at("device").at("path"), c.path);
    EXPECT_EQ(end.at("device").at("vid"), 0x1234);
    EXPECT_EQ(end.at("device").at("pid"), 0x5678);
  }
}

}  // namespace
