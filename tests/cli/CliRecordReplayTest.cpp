// A session recorded with --record and played back with --device replay:
// what a user's device did, reproduced where the device is not.
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/cli/CliFixture.h"

namespace {

using nlohmann::json;

// Runs the updater's command line against a simulated device with --record, then feeds the
// recording, whole or altered, back through --device replay and checks exit code, output and
// messages. A recording is a text file of one JSON object per line, from the header through the
// device exchanges and log lines to the outcome, so the tests change a session by parsing, editing
// and dumping single lines. The fixture's helpers do that reading and writing, and each test
// begins with its own image and configuration in the folder written {dir}. Order matters
// throughout: a replay needs its recording made first, and edited copies get names of their own so
// that the source stays usable.
constexpr int kOk = 0;
constexpr int kUsage = 2;
constexpr int kSystem = 8;
// The replay's own exit code, kept apart from kUsage: a file refused before play gives 2, while a
// session that parts from its recording, or a bad line met during play, gives 11.
constexpr int kReplayDiffers = 11;

class CliRecordReplayTest : public CliFixture {
 protected:
  // The base class goes first because the image is built with what it sets up. A fatal assertion
  // inside makeImage() leaves just that function, so the wrapper is needed to stop SetUp() as
  // well.
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
  }

  // The lines of a recording, each parsed.
  std::vector<json> recording(const std::string& name) const {
    // A line that is not JSON makes json::parse throw, which fails the calling test. Use this for
    // recordings expected to be whole, not for the deliberately damaged ones.
    std::vector<json> events;
    for (const std::string& line : lines(read(name))) events.push_back(json::parse(line));
    return events;
  }

  // The recording's lines of one kind ("log", "outcome", ...).
  std::vector<json> only(const std::vector<json>& events, const std::string& kind) const {
    std::vector<json> found;
    // Copies in file order, so the result can be compared with an ordered list. at() throws if a
    // line has no "event" key, which makes that key a requirement for each line passed in.
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [&](const json& e) { return e.at("event") == kind; });
    return found;
  }

  // `recorded` with the `n`th line (counted from 0) of `kind` changed by `edit`.
  static std::vector<std::string> edited(std::vector<std::string> recorded, const std::string& kind, int n,
                                         const std::function<void(json&)>& edit) {
    for (std::string& line : recorded) {
      json event = json::parse(line);
      // The kind is tested first, so n counts down on matching lines alone. With kind "send" and n
      // = 1, the first send sees 1, leaves 0 and is skipped; the second sees 0 and is edited. If
      // there are too few matches, the recording comes back unchanged.
      if (event.at("event") != kind || n-- != 0) continue;
      edit(event);
      // Dumping writes the object anew, with its keys in sorted order, so the edited line may
      // differ from the recorded text in more than the changed value. Readers have to go by key,
      // not by position.
      line = event.dump();
      break;
    }
    return recorded;
  }

  // The index of the first line of `kind`.
  static size_t indexOf(const std::vector<std::string>& recorded, const std::string& kind) {
    for (size_t i = 0; i < recorded.size(); ++i) {
      if (json::parse(recorded[i]).at("event") == kind) return i;
    }
    // The size stands for "not found", as end() would, and is no valid index.
    return recorded.size();
  }

  // Ends the last line with a newline too, so a file written here differs from a recording cut in
  // the middle of a line.
  void writeLines(const std::string& name, const std::vector<std::string>& recorded) {
    std::string text;
    for (const std::string& line : recorded) text += line + "\n";
    write(name, text);
  }

  // Record with the simulated device, then replay the file: the same
  // output and exit code, and the recording ends with that code.
  void recordThenReplay(const std::string& name, const std::string& command, const std::string& faults) {
    // Names the row in each failure message below, since many rows share these same assertions.
    SCOPED_TRACE(name + ": " + command + " " + faults);
    // {dir} stays in the text as a placeholder for run() to fill in, while recording() further
    // down takes the bare file name.
    const std::string file = "{dir}/" + name + ".jsonl";
    const Run recorded = run(command + " --device sim " + faults + " --record " + file);
    // The fault options are left out on purpose: whatever went wrong must come from the file.
    // Speed 0 means no waiting, so recorded delays cost the test no time.
    const Run replayed = run(command + " --device replay:" + file + " --replay-speed 0");
    EXPECT_EQ(replayed.exitCode, recorded.exitCode);
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_EQ(replayed.err, recorded.err);
    const std::vector<json> events = recording(name + ".jsonl");
    // front() and back() on an empty vector are undefined, so the test has to stop here if nothing
    // was recorded.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().at("event"), "header");
    EXPECT_EQ(events.back().at("event"), "outcome");
    EXPECT_EQ(events.back().at("exitCode"), recorded.exitCode);
  }
};

TEST_F(CliRecordReplayTest, EveryFaultOfTheSimulatedDevicePlaysBackAsItHappened) {
  const std::string flash = "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause";
  const std::string connect = "connect --config {dir}/dev.xml";
  // The name doubles as the recording's file name, so it has to be unique among the rows and free
  // of characters a file name can't hold.
  struct Row {
    const char* name;
    std::string command;
    const char* faults;
  };
  // The rows cover both commands with a clean run and with refused, silent, late and odd replies,
  // as well as a device that disappears. No exit code is listed, because the recorded run itself
  // supplies the expected result, failures included.
  const Row rows[] = {
      {"clean", flash, ""},
      {"refused-block", flash, "--refuse data:1"},
      {"refused-erase", flash, "--refuse erase"},
      {"refused-start", flash, "--refuse start"},
      {"silent-start-once", flash, "--silent start:1"},
      {"silent-block-once", flash, "--silent data:1"},
      {"silent-end", flash, "--silent end"},
      {"late-block", flash, "--late data:1 --late-ms 10"},
      {"late-start", flash, "--late start:1 --late-ms 10"},
      {"late-erase-and-version", flash, "--late erase:1 --late version:1 --late-ms 10"},
      {"other-status-end", flash, "--other-status end"},
      {"offset3-erase", flash, "--nonzero-offset3 erase"},
      {"version-refused", flash, "--refuse version"},
      {"vanishes-in-the-download", flash, "--vanish-after 10"},
      {"never-there", flash, "--vanish-after 0"},
      {"connect", connect, ""},
      {"connect-silent-once", connect, "--silent start:1"},
      {"connect-refused", connect, "--refuse start"},
      {"connect-late", connect, "--late start:1 --late-ms 10"},
  };
  for (const Row& row : rows) recordThenReplay(row.name, row.command, row.faults);
}

TEST_F(CliRecordReplayTest, TheRecordingHoldsHeaderExchangesLogAndOutcome) {
  const Run recorded = run("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --refuse data:1 "
                           "--record {dir}/r.jsonl");
  // The refused block does not fail the update: the run still ends with 0, and the refusal shows
  // up just in the log and the exchanges checked below.
  ASSERT_EQ(recorded.exitCode, 0);
  const std::vector<json> events = recording("r.jsonl");
  const json& header = events.front();
  EXPECT_EQ(header.at("command"), "flash");
  EXPECT_EQ(header.at("rules"), "Windows");
  // rfind with position 0 looks at the start alone, so this is a "begins with" test that leaves
  // whatever follows the program's name open.
  EXPECT_EQ(header.at("program").get<std::string>().rfind("updater-cli ", 0), 0u);
  EXPECT_EQ(header.at("device"), (json{{"path", "sim:1"}, {"vid", 0x1234}, {"pid", 0x5678},
                                       {"product", "simulated device in this process"}, {"serial", "SIM0001"}}));
  EXPECT_EQ(header.at("timeoutMs"), 1000);
  EXPECT_EQ(header.at("attempts"), 2);
  // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits. The length is checked rather than
  // the value, which depends on the generated image.
  EXPECT_EQ(header.at("imageSha256").get<std::string>().size(), 64u);
  EXPECT_EQ(header.at("configSha256").get<std::string>().size(), 64u);

  // The log lines of the device's part of the run, in order, among the
  // exchanges that led to them.
  std::vector<std::string> logged;
  for (const json& e : only(events, "log")) logged.push_back(e.at("text"));
  EXPECT_EQ(logged, (std::vector<std::string>{"", "Current version: vFF.FF.FF", "Can't write data(1236)",
                                              "Update complete. New version is 01.02.03"}));
  const std::vector<json> messages = only(events, "message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front().at("text"), "Update complete. New version is 01.02.03");
  // value() yields "" for lines that have no "text", such as sends and receives, where at() would
  // throw and end the search.
  const auto refused = std::find_if(events.begin(), events.end(),
                                    [](const json& e) { return e.value("text", "") == "Can't write data(1236)"; });
  ASSERT_NE(refused, events.end());
  // The reply is recorded before the log line it caused, so the event directly in front of the
  // message must be the refusal. Stepping back is valid because the header, which comes first, is
  // not a match.
  const json& reply = *(refused - 1);
  EXPECT_EQ(reply.at("event"), "recv");
  // Six hexadecimal digits are the first three bytes of the report.
  EXPECT_EQ(reply.at("report").get<std::string>().substr(0, 6), "5549e2");  // the data refuse status

  // Times only grow; every exchange with its own.
  int64_t last = 0;
  // Starts after the header, whose time is not looked at. Equal neighbours are accepted, since two
  // events can fall on the same clock reading.
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_GE(events[i].at("t").get<int64_t>(), last) << events[i].dump();
    last = events[i].at("t");
  }
  const std::vector<json> opens = only(events, "open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens.front().at("timeoutMs"), 1000);
  // Holds even with a refused block, because a refusal is a reply too: each report sent has its
  // receive line.
  EXPECT_EQ(only(events, "send").size(), only(events, "recv").size());
  // The whole object is compared, so an extra or missing key fails as well. The time can't be
  // predicted and is therefore copied from the event itself.
  EXPECT_EQ(events.back(), (json{{"event", "outcome"}, {"t", events.back().at("t")}, {"exitCode", 0},
                                 {"message", "Update complete. New version is 01.02.03"}}));
}

TEST_F(CliRecordReplayTest, AnotherImageOrConfigurationIsRefusedBeforeAnyExchange) {
  ASSERT_EQ(run("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --record {dir}/r.jsonl").exitCode,
            0);
  const json header = recording("r.jsonl").front();
  const std::string image = header.at("imageSha256");
  const std::string config = header.at("configSha256");
  // A different version number is enough to change the image's bytes, and with them the digest,
  // while the image still passes its own verification.
  ASSERT_EQ(run("make-image {dir}/other.bin --config {dir}/dev.xml --image-version 01.02.04").exitCode, 0);
  std::string otherDocument = kDeviceDocument;
  // 18 is the length of "Bench Unit updater". Were that text to vanish from the document, find()
  // would return npos and replace() would throw, so the test can't go on with an unchanged
  // configuration.
  otherDocument.replace(otherDocument.find("Bench Unit updater"), 18, "Bench Unit updater, second edition");
  write("other.xml", otherDocument);

  // The replay is asked to record as well, so that the absence of again.jsonl at the end shows the
  // refusal came before a new recording was begun.
  const std::string replay = " --no-pause --device replay:{dir}/r.jsonl --replay-speed 0 --record {dir}/again.jsonl";
  const Run otherImage = run("flash {dir}/other.bin --config {dir}/dev.xml" + replay);
  EXPECT_EQ(otherImage.exitCode, kReplayDiffers);
  ASSERT_EQ(otherImage.err.size(), 1u);
  EXPECT_EQ(otherImage.err[0].rfind("updater-cli: replay: the image differs from the recording's: sha256 ", 0), 0u);
  EXPECT_NE(otherImage.err[0].find(", recorded sha256 " + image), std::string::npos);
  // The image is still opened and verified, as in a normal run, but no line from the device's part
  // follows.
  EXPECT_EQ(otherImage.out, (std::vector<std::string>{"Open " + path("other.bin"), "Verify bin file",
                                                      "Bin verify passed"}));

  const Run otherConfig = run("flash {dir}/fw.bin --config {dir}/other.xml" + replay);
  EXPECT_EQ(otherConfig.exitCode, kReplayDiffers);
  ASSERT_EQ(otherConfig.err.size(), 1u);
  EXPECT_EQ(otherConfig.err[0].rfind("updater-cli: replay: the configuration differs from the recording's: ", 0), 0u);
  EXPECT_NE(otherConfig.err[0].find(", recorded sha256 " + config), std::string::npos);

  const Run both = run("flash {dir}/other.bin --config {dir}/other.xml" + replay);
  EXPECT_EQ(both.exitCode, kReplayDiffers);
  // Both differences are reported in a single run, the image first, instead of stopping at the
  // first one found.
  ASSERT_EQ(both.err.size(), 2u);
  EXPECT_NE(both.err[0].find("the image differs"), std::string::npos);
  EXPECT_NE(both.err[1].find("the configuration differs"), std::string::npos);

  // connect has no image, and a flash recording has one.
  const Run connect = run("connect --config {dir}/dev.xml --device replay:{dir}/r.jsonl --replay-speed 0");
  EXPECT_EQ(connect.exitCode, kReplayDiffers);
  EXPECT_EQ(connect.err, std::vector<std::string>{"updater-cli: replay: the image differs from the recording's: "
                                                  "none, recorded sha256 " + image});

  // Nothing was exchanged: no recording of the replays was begun.
  EXPECT_FALSE(std::filesystem::exists(path("again.jsonl")));
}

// The recording's program is made to differ from this one by changing one
// report it sent: the replay plays up to it and stops there.
TEST_F(CliRecordReplayTest, AProgramThatSendsOtherwiseStopsAtTheFirstDifferingReport) {
  ASSERT_EQ(run("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --record {dir}/r.jsonl").exitCode,
            0);
  std::vector<std::string> recorded = lines(read("r.jsonl"));
  // The third data report, one byte of its block changed.
  int calls = 0;
  // calls numbers the exchanges from 1, as the error message does, and dataSeen numbers the data
  // reports among them.
  int dataSeen = 0;
  std::string sent, edited;
  for (std::string& line : recorded) {
    json event = json::parse(line);
    // Header and log lines are not exchanges and must not raise the count, or the number expected
    // in the message would be too high. Opens, sends and receives before the edit do count.
    if (event.at("event") == "log" || event.at("event") == "header") continue;
    ++calls;
    if (event.at("event") != "send") continue;
    std::string report = event.at("report");
    // Digits 4 and 5 are the report's third byte, which picks out the data reports. Because ||
    // stops early, dataSeen rises for those reports alone, and the loop goes on until it reaches
    // 3.
    if (report.substr(4, 2) != "c2" || ++dataSeen != 3) continue;
    sent = report;
    // Digit 20 is the upper half of the byte at offset 10. Choosing between '0' and '1' guarantees
    // a change whatever the digit was, and the report keeps its length.
    report[20] = report[20] == '0' ? '1' : '0';
    edited = report;
    event["report"] = report;
    line = event.dump();
    break;
  }
  // Without this check a recording with fewer than three data reports would be replayed unedited,
  // and the failures below would point to the wrong cause.
  ASSERT_FALSE(edited.empty());
  std::string text;
  for (const std::string& line : recorded) text += line + "\n";
  write("edited.jsonl", text);

  const std::string replay = "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --replay-speed 0 --device replay:";
  const Run stopped = run(replay + "{dir}/edited.jsonl");
  EXPECT_EQ(stopped.exitCode, kReplayDiffers);
  // The message gives both reports in full: the one this program really sends, which is the
  // original, and the altered one from the file.
  EXPECT_EQ(stopped.err, std::vector<std::string>{"updater-cli: replay stopped at exchange " + std::to_string(calls) +
                                                  ": this program sent " + sent + ", the recording sent " + edited});
  // The output breaks off after the version line: the replay reached the download but never got to
  // the completion message.
  EXPECT_EQ(stopped.out, (std::vector<std::string>{"Open " + path("fw.bin"), "Verify bin file", "Bin verify passed", "",
                                                   "Current version: vFF.FF.FF"}));

  // With --json the line is an error event and the result carries the code.
  const Run json = run(replay + "{dir}/edited.jsonl --json");
  EXPECT_EQ(json.exitCode, kReplayDiffers);
  // size() is unsigned, so subtracting 2 from a smaller size would wrap around and index far
  // outside the vector.
  ASSERT_GE(json.out.size(), 2u);
  // The variable json does not get in the way here: a name before :: is looked up among
  // namespaces, types and templates only, so json::parse still means the library's.
  EXPECT_EQ(json::parse(json.out[json.out.size() - 2]).at("event"), "error");
  // The program's JSON output spells the key exit_code, whereas the outcome line of a recording
  // spells it exitCode.
  EXPECT_EQ(json::parse(json.out.back()).at("exit_code"), kReplayDiffers);

  // A recording cut short, as by a crash, ends where it ends.
  std::string cut;
  // Reads r.jsonl again instead of using recorded, which now holds the altered report and could
  // stop the replay for that reason. Cutting between lines leaves the remaining ones whole, so the
  // sole fault is that the file ends early.
  for (size_t i = 0; i < recorded.size() / 2; ++i) cut += lines(read("r.jsonl"))[i] + "\n";
  write("cut.jsonl", cut);
  const Run ended = run(replay + "{dir}/cut.jsonl");
  EXPECT_EQ(ended.exitCode, kReplayDiffers);
  ASSERT_EQ(ended.err.size(), 1u);
  EXPECT_NE(ended.err[0].find(", the recording ends there"), std::string::npos) << ended.err[0];
}

TEST_F(CliRecordReplayTest, SeveralDevicesEachGetAFileInTheFolder) {
  // The folder has to exist beforehand: with several devices, a --record path that is not a folder
  // is refused, as shown further down.
  std::filesystem::create_directory(path("sessions"));
  // The fault is limited to the second device, so the two recordings must end differently: 0 for
  // SIM0001 and 7 for SIM0002. The run as a whole returns the failure's 7.
  const std::string many = "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --sim-count 2 --all "
                           "--sim-fault-device 2 --refuse erase";
  const Run written = run(many + " --record {dir}/sessions");
  EXPECT_EQ(written.exitCode, 7);
  struct Expected {
    const char* file;
    const char* serial;
    int exitCode;
  };
  for (const Expected& e : {Expected{"SIM0001.jsonl", "SIM0001", 0}, Expected{"SIM0002.jsonl", "SIM0002", 7}}) {
    SCOPED_TRACE(e.file);
    // The device's serial names its file, and the header inside must carry the same serial, which
    // shows that the sessions were not swapped.
    const std::vector<json> events = recording(std::string("sessions/") + e.file);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().at("device").at("serial"), e.serial);
    EXPECT_EQ(events.back().at("exitCode"), e.exitCode);
  }

  // One file for several devices would mix their sessions: refused before
  // any device is touched.
  const Run refused = run(many + " --record {dir}/one.jsonl");
  EXPECT_EQ(refused.exitCode, kUsage);
  EXPECT_EQ(refused.err.back(),
            "updater-cli: --record " + path("one.jsonl") +
                " is no folder: with several devices it names a folder that gets one file per device");
  EXPECT_FALSE(std::filesystem::exists(path("one.jsonl")));

  // With one device the path names a file. A missing parent folder is a system error rather than a
  // usage error, and the message quotes the path with {dir} filled in.
  const Run unwritable = run("connect --config {dir}/dev.xml --device sim --record {dir}/missing/r.jsonl");
  EXPECT_EQ(unwritable.exitCode, kSystem);
  EXPECT_EQ(unwritable.err,
            std::vector<std::string>{"updater-cli: can't write the recording '" + path("missing/r.jsonl") + "'"});

  // A disk that fills up: the update goes on (a recording never leaves a
  // device half written), and the end says the file is not whole.
  struct Row {
    const char* line;
    int exitCode;
    std::vector<std::string> err;
  };
  // /dev/full opens normally and fails on writing with "No space left on device", so the fault
  // appears after the run has begun. If the command itself succeeds, the lost recording turns the
  // result into 8; if the update failed, its own 7 is kept and the recording's message comes last.
  const Row full[] = {
      {"connect --config {dir}/dev.xml --device sim --record /dev/full", kSystem,
       {"updater-cli: the recording '/dev/full' is not whole: No space left on device"}},
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --refuse erase --record /dev/full", 7,
       {"Device erase flash error(1135)",
        "updater-cli: the device is in upgrade mode and may be partly erased: run flash again without switching it "
        "off",
        "updater-cli: the recording '/dev/full' is not whole: No space left on device"}},
  };
  for (const Row& row : full) {
    const Run result = run(row.line);
    EXPECT_EQ(result.exitCode, row.exitCode) << row.line;
    EXPECT_EQ(result.err, row.err) << row.line;
  }
}

TEST_F(CliRecordReplayTest, ARecordingThatCannotBePlayedIsAUsageError) {
  write("broken.jsonl", "{\"event\":\"header\",\"format\":1}\n");
  struct Case {
    const char* line;
    std::string error;
  };
  const Case cases[] = {
      {"connect --config {dir}/dev.xml --device replay:{dir}/none.jsonl",
       "updater-cli: can't replay '" + path("none.jsonl") + "': No such file or directory"},
      {"connect --config {dir}/dev.xml --device replay:{dir}/broken.jsonl",
       "updater-cli: can't replay '" + path("broken.jsonl") + "': line 1: "},
  };
  for (const Case& c : cases) {
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, kUsage) << c.line;
    ASSERT_EQ(result.err.size(), 1u) << c.line;
    EXPECT_EQ(result.err[0].rfind(c.error, 0), 0u) << result.err[0];
  }

  // The recorded device is the one a replay lists.
  ASSERT_EQ(run("connect --config {dir}/dev.xml --device sim --record {dir}/c.jsonl").exitCode, 0);
  // The path, ids, product and serial printed here are those the recording's header holds, so
  // listing works without playing the session.
  const Run listed = run("list --config {dir}/dev.xml --device replay:{dir}/c.jsonl");
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.out, std::vector<std::string>{"sim:1  1234:5678  simulated device in this process  serial SIM0001"});
}

// What a careless or hostile user hands record and replay: files that are
// no recording, recordings cut, edited or absurd, and outputs that name an
// input. Each run ends soon, with one line in this program's own words, and
// no input is overwritten.
TEST_F(CliRecordReplayTest, HostileRecordingsAndOutputsEndSoonAndPlainly) {
  const std::string flash = "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause";
  ASSERT_EQ(run(flash + " --device sim --record {dir}/r.jsonl").exitCode, 0);
  // A second session recorded with --wait, so that the table can replay both a recording made with
  // that option and one made without it.
  ASSERT_EQ(run(flash + " --device sim --wait=5 --record {dir}/w.jsonl").exitCode, 0);
  const std::vector<std::string> recorded = lines(read("r.jsonl"));
  const std::string text = read("r.jsonl");

  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // program that opened it like a plain file would hang.
  ASSERT_EQ(mkfifo(path("fifo.jsonl").c_str(), 0600), 0);
  write("huge.jsonl", "");
  // Growing the file by resizing sets its length without writing data: 300 << 20 is 314572800
  // bytes, above the limit of 268435456 that the message names.
  std::filesystem::resize_file(path("huge.jsonl"), uintmax_t{300} << 20);
  // Cuts by bytes rather than by lines, so that the last line left is a broken JSON object.
  write("cut.jsonl", text.substr(0, text.size() / 2));
  std::vector<std::string> longLine = recorded;
  longLine.insert(longLine.begin() + 3, json{{"event", "log"}, {"t", 1}, {"text", std::string(2 << 20, 'x')}}.dump());
  writeLines("long-line.jsonl", longLine);
  // took is in microseconds: 1000000000000 is reported as 1000000000 ms, and the 5000000 in the
  // next file as 5000 ms, both beyond what a time-out of 1000 ms allows.
  writeLines("read-for-ever.jsonl", edited(recorded, "recv", 0, [](json& e) { e["took"] = 1000000000000; }));
  writeLines("open-for-long.jsonl", edited(recorded, "open", 0, [](json& e) { e["took"] = 5000000; }));
  writeLines("time-as-text.jsonl", edited(recorded, "send", 1, [](json& e) { e["t"] = "soon"; }));
  writeLines("took-missing.jsonl", edited(recorded, "send", 1, [](json& e) { e.erase("took"); }));
  writeLines("result-too-large.jsonl", edited(recorded, "recv", 1, [](json& e) { e["result"] = 99999999999; }));
  std::vector<std::string> deep = recorded;
  deep.insert(deep.begin() + 2, std::string(100000, '[') + std::string(100000, ']'));
  writeLines("deep.jsonl", deep);
  std::vector<std::string> extra = recorded;
  // Placed directly before the outcome, the last line, so that the extra send comes after the
  // recorded close. This program has nothing left to send by then.
  extra.insert(extra.end() - 1, R"({"event":"send","t":99999999,"took":1,"report":"00","result":1})");
  writeLines("call-after-close.jsonl", extra);
  std::vector<std::string> noClose = recorded;
  noClose.erase(noClose.begin() + static_cast<long>(indexOf(noClose, "close")));
  writeLines("no-close.jsonl", noClose);
  writeLines("no-outcome.jsonl", std::vector<std::string>(recorded.begin(), recorded.end() - 1));
  // This file and the next each change one half of the outcome, first the message and then the
  // exit code, to show that both are compared at the end.
  writeLines("other-version.jsonl", edited(recorded, "outcome", 0, [](json& e) {
               e["message"] = "Update complete. New version is 77.77";
             }));
  writeLines("other-code.jsonl", edited(recorded, "outcome", 0, [](json& e) { e["exitCode"] = 7; }));
  // A copy of the configuration for the make-image row, which names one file as both input and
  // output. The other rows depend on dev.xml and don't share that risk.
  write("doc.xml", kDeviceDocument);
  // A second name for dev.xml. Comparing path texts would miss that both lead to the same file;
  // the same goes for the "/./" in the image's row.
  std::filesystem::create_symlink(path("dev.xml"), path("link.xml"));

  const std::string replay = flash + " --replay-speed 0 --device replay:{dir}/";
  const std::string connect = "connect --config {dir}/dev.xml --device replay:";
  const std::string updated = "Update complete. New version is 01.02.03";
  struct Row {
    const char* name;
    std::string line;
    int exitCode;
    // May contain {dir}, which is filled in before the comparison. Parts of messages are enough,
    // so a row can leave out line numbers and the like.
    std::string err;   // the last line on standard error holds this
    const char* kept;  // a file the run must leave as it was, or ""
  };
  // Files refused at opening, bad options and outputs that name an input expect kUsage; faults met
  // during play expect kReplayDiffers. The over-long times are replayed at speed 0, so they must
  // be caught by checking the recorded figure, not by waiting it out.
  const Row rows[] = {
      // A replay ends, soon and plainly, whatever the file holds.
      {"a device that never ends", connect + "/dev/zero", kUsage, "can't replay '/dev/zero': is not a regular file",
       ""},
      {"a FIFO with no writer", connect + "{dir}/fifo.jsonl", kUsage, "': is not a regular file", ""},
      {"a file of 300 MiB", connect + "{dir}/huge.jsonl", kUsage, "': is longer than 268435456 bytes", ""},
      {"a line of 2 MiB", replay + "long-line.jsonl", kReplayDiffers,
       "the recording ends there, at line 4: the line is longer than 1048576 bytes", ""},
      {"a line of 100000 brackets", replay + "deep.jsonl", kReplayDiffers,
       "the recording ends there, at line 3: the line nests deeper than a line of a recording", ""},
      {"a read that took for ever", replay + "read-for-ever.jsonl", kReplayDiffers,
       " after 1000000000 ms, longer than the time-out of 1000 ms allows", ""},
      {"an open longer than its time-out", replay + "open-for-long.jsonl", kReplayDiffers,
       "replay stopped at exchange 1: the recording opened 1234:5678 (time-out 1000 ms) after 5000 ms, longer than "
       "its wait of 1000 ms allows",
       ""},
      {"a speed at which nothing ends", flash + " --device replay:{dir}/r.jsonl --replay-speed 0.0000001", kUsage,
       "--replay-speed takes 0 (no waiting) or a number from 0.1 to 1000, not '0.0000001'", ""},
      {"a recording cut in a line", replay + "cut.jsonl", kReplayDiffers,
       ": the line is not a whole JSON object (cut short?)", ""},
      {"a time that is a text", replay + "time-as-text.jsonl", kReplayDiffers,
       ": 't' is not a whole number from 0 to 1125899906842624", ""},
      {"a time missing", replay + "took-missing.jsonl", kReplayDiffers, ": 'took' is missing", ""},
      {"a result out of range", replay + "result-too-large.jsonl", kReplayDiffers,
       ": 'result' is not a whole number from -2147483648 to 2147483647", ""},
      // What was recorded replays, and only that.
      {"recorded and replayed with --wait", replay + "w.jsonl --wait=5", kOk, updated, ""},
      {"replayed with --wait alone", replay + "r.jsonl --wait=5", kOk, updated, ""},
      {"a call after the recorded close", replay + "call-after-close.jsonl", kReplayDiffers,
       ": this program ended, the recording sent 00", ""},
      {"no close", replay + "no-close.jsonl", kReplayDiffers,
       ": this program closed the device, the recording ends there", ""},
      {"no outcome", replay + "no-outcome.jsonl", kReplayDiffers,
       ": this program ended with exit code 0 and \"Update complete. New version is 01.02.03\", the recording has "
       "no outcome",
       ""},
      {"another final message", replay + "other-version.jsonl", kReplayDiffers,
       "replay ended otherwise than recorded: this program with exit code 0 and \"Update complete. New version is "
       "01.02.03\", the recording with exit code 0 and \"Update complete. New version is 77.77\"",
       ""},
      {"another exit code", replay + "other-code.jsonl", kReplayDiffers, ", the recording with exit code 7 and", ""},
      // No output overwrites an input.
      {"the recording over the image", flash + " --device sim --record {dir}/./fw.bin", kUsage,
       "can't write the recording '{dir}/./fw.bin': it is the same file as the image '{dir}/fw.bin'", "fw.bin"},
      {"the recording over the configuration", flash + " --device sim --record {dir}/link.xml", kUsage,
       "can't write the recording '{dir}/link.xml': it is the same file as the configuration '{dir}/dev.xml'",
       "dev.xml"},
      {"the recording over the one played back", replay + "r.jsonl --record {dir}/r.jsonl", kUsage,
       "it is the same file as the recording played back '{dir}/r.jsonl'", "r.jsonl"},
      {"connect's recording over its configuration",
       "connect --config {dir}/dev.xml --device sim --record {dir}/dev.xml", kUsage,
       "can't write the recording '{dir}/dev.xml': it is the same file as the configuration", "dev.xml"},
      {"an image over the configuration", "make-image {dir}/doc.xml --config {dir}/doc.xml", kUsage,
       "can't write '{dir}/doc.xml': it is the same file as the configuration '{dir}/doc.xml'", "doc.xml"},
      {"a recording into standard output", flash + " --device sim --record -", kUsage,
       "--record takes a file or folder name, not - (standard output carries the log)", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first character tells an empty name from a real one. The content has to be read before
    // the run, since afterwards an overwritten file could no longer be recognised.
    const std::string before = *row.kept ? read(row.kept) : "";
    const Run result = run(row.line);
    EXPECT_EQ(result.exitCode, row.exitCode);
    // back() on an empty vector is undefined, so this case is handled apart. ADD_FAILURE lets the
    // remaining rows run, where a fatal assertion would end the test.
    if (result.err.empty()) {
      ADD_FAILURE() << "nothing on standard error";
    } else {
      EXPECT_NE(result.err.back().find(expand(row.err)), std::string::npos) << result.err.back();
    }
    // The JSON library's exception texts contain "json.exception"; finding it would mean that a
    // raw library error reached the user.
    for (const std::string& line : result.err) EXPECT_EQ(line.find("json.exception"), std::string::npos) << line;
    if (*row.kept) {
      EXPECT_EQ(read(row.kept), before);
    }
  }
  // Checks that "--record -" did not leave a file named "-" in the test's folder.
  EXPECT_FALSE(std::filesystem::exists(path("-")));

  // The outcome a recording keeps is the code the program returns: 8 when
  // its output did not arrive.
  const Run full = run(flash + " --device sim --record {dir}/full.jsonl", "/dev/full");
  EXPECT_EQ(full.exitCode, kSystem);
  const std::vector<json> events = recording("full.jsonl");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().at("event"), "outcome");
  EXPECT_EQ(events.back().at("exitCode"), kSystem);
}

// A replay touches no device, so it holds no signal back: the first request
// to end it ends it, in an update or in connect alike, with the result event
// that ends every --json run.
TEST_F(CliRecordReplayTest, TheFirstRequestToEndAReplayEndsIt) {
  ASSERT_EQ(run("flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim --record {dir}/f.jsonl").exitCode,
            0);
  ASSERT_EQ(run("connect --config {dir}/dev.xml --device sim --record {dir}/c.jsonl").exitCode, 0);
  // Every read as slow as a read may be: minutes in all.
  for (const char* name : {"f", "c"}) {
    std::vector<std::string> slow = lines(read(std::string(name) + ".jsonl"));
    for (std::string& line : slow) {
      json event = json::parse(line);
      if (event.at("event") != "recv") continue;
      // 1900000 microseconds are 1900 ms per read. The commands below give no --replay-speed, so
      // these waits are really spent and the replay is still running when the signal arrives.
      event["took"] = 1900000;
      line = event.dump();
    }
    writeLines(std::string(name) + "-slow.jsonl", slow);
  }
  struct Row {
    const char* line;
    const char* phase;  // the update's own thread is at work once it is there
    int signal;
    const char* command;
  };
  const Row rows[] = {
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device replay:{dir}/f-slow.jsonl", "erase", SIGTERM,
       "flash"},
      {"flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device replay:{dir}/f-slow.jsonl", "erase", SIGINT,
       "flash"},
      {"connect --config {dir}/dev.xml --device replay:{dir}/c-slow.jsonl", "connect", SIGTERM, "connect"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.line) + " " + std::to_string(row.signal));
    // Started as a child process rather than through run(), because the signal must be sent
    // midway. --json supplies the phase events that show when the moment has come.
    ChildProcess replay(commandLine(std::string(row.line) + " --json"));
    ASSERT_TRUE(replay.started());
    std::string line;
    bool started = false;
    // Ends when the awaited phase appears or when no further line can be read, for instance after
    // 30 seconds; the assertion after the loop tells the two apart. Signalling earlier could hit
    // the program before its replay is under way.
    while (!started && replay.readLine(line, std::chrono::seconds(30))) {
      // The false turns exceptions off: text that is not JSON gives a discarded value, which
      // is_object() rejects. That test must come first, since value() throws on anything but an
      // object.
      const json event = json::parse(line, nullptr, false);
      started = event.is_object() && event.value("phase", "") == row.phase;
    }
    ASSERT_TRUE(started) << replay.err();
    replay.signal(row.signal);
    ASSERT_TRUE(replay.wait(std::chrono::seconds(30))) << "the replay went on after one request to end";
    // A run ended by a signal returns 128 plus its number, so 143 for SIGTERM (15) and 130 for
    // SIGINT (2).
    EXPECT_EQ(replay.exitCode(), 128 + row.signal);
    const std::vector<std::string> out = lines(replay.out());
    ASSERT_GE(out.size(), 2u);
    // The explanation is the line before last, because the result event must close the output even
    // when the run is cut off.
    EXPECT_EQ(json::parse(out[out.size() - 2]).at("text"), "replay ended by a request to end the program");
    const json result = json::parse(out.back());
    EXPECT_EQ(result.at("event"), "result");
    EXPECT_EQ(result.at("command"), row.command);
    EXPECT_EQ(result.at("exit_code"), 128 + row.signal);
  }
}

}  // namespace
