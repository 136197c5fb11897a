// The sessions kept in tests/traces, each made by the project's own tools
// (the simulated device, the USB gadget under QEMU, the Windows backend
// under wine), played back against this build: the same log and the same
// exit code as when they were recorded. A fault once reproduced stays a test.
#include <nlohmann/json.hpp>

#include "tests/cli/CliFixture.h"

namespace {

using nlohmann::json;

const std::string kSource = UPDATER_SOURCE_DIR;

class TraceReplayTest : public CliFixture {
 protected:
  // What a recording says of its run: its log lines and messages, in
  // order, and its exit code.
  struct Said {
    std::vector<std::string> lines;
    int exitCode = -1;
  };
  static Said said(const std::string& text) {
    Said result;
    for (const std::string& line : lines(text)) {
      const json event = json::parse(line);
      const std::string kind = event.at("event");
      if (kind == "log" || kind == "message") result.lines.push_back(kind + ": " + event.at("text").get<std::string>());
      if (kind == "outcome") result.exitCode = event.at("exitCode");
    }
    return result;
  }
};

TEST_F(TraceReplayTest, EachKeptSessionPlaysBackToItsLogAndExitCode) {
  // Every trace flashes the image of the small layout, version 02.01, as
  // the gadget stage makes it.
  const std::string layout = kSource + "/tests/usb_vm/guest/small.xml";
  ASSERT_EQ(run("make-image {dir}/small-new.bin --config " + layout + " --image-version 02.01").exitCode, 0);
  struct Row {
    const char* trace;
    int exitCode;  // written out, so that a trace that lost its outcome fails
  };
  const Row rows[] = {
      {"sim-clean-update", 0},
      {"sim-refused-block", 7},
      {"usb-vm-late-reply", 0},
      {"usb-vm-unplug", 7},
      {"wine-late-reply", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    const std::string trace = kSource + "/tests/traces/" + row.trace + ".jsonl";
    std::ifstream in(trace, std::ios::binary);
    ASSERT_TRUE(in) << trace;
    std::ostringstream text;
    text << in.rdbuf();
    const Said recorded = said(text.str());
    EXPECT_EQ(recorded.exitCode, row.exitCode);

    const Run replayed = run("flash {dir}/small-new.bin --config " + layout + " --no-pause --device replay:" + trace +
                             " --replay-speed 0 --record {dir}/again.jsonl");
    EXPECT_EQ(replayed.exitCode, row.exitCode);
    const Said again = said(read("again.jsonl"));
    EXPECT_EQ(again.lines, recorded.lines);
    EXPECT_EQ(again.exitCode, row.exitCode);
  }
}

}  // namespace
