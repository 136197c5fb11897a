// updater-cli driven as a user drives it: command lines in, output lines and
// exit codes out, against the in-process simulated device (and one the test
// hosts where it decides when the device appears).
#include <sys/stat.h>

#include <algorithm>

#include "tests/cli/CliFixture.h"
#include "tests/cli/HostedDevice.h"

namespace {

// Process exit codes as a calling script sees them. The numbers are spelled out because check
// compares them with the real status of the program, so renumbering one changes what these tests
// demand; the --help test also pins the text shown for 2.
enum Exit { kOk = 0, kUsage = 2, kConfig = 3, kImage = 4, kNoDevice = 5, kHandshake = 6,
            kUpdate = 7, kSystem = 8, kAmbiguous = 9, kWaitTimedOut = 10 };

// What follows the updater's own "Can't find device" when nothing is there.
const char kAbsent[] =
    "updater-cli: no device 1234:5678 is connected: connect it by USB (to update it, hold MODE while "
    "switching it on)";

// One command line and its complete expected result. check runs the line and compares exit code,
// standard output and standard error; name serves only to label a failure.
struct Case {
  const char* name;
  // Kept as a bare pointer, so text built at run time must outlive the row. A literal does; a
  // std::string has to stay alive in the test body until check returns.
  const char* line;
  int exitCode;
  // "{startup}" marks where flash and connect show dev.xml's start-up lines
  // on a terminal (not into a pipe); "{startup of info}" stands for them.
  std::vector<std::string> out;
  // Compared as a whole, like out: an empty list demands that the stream stayed silent, it does
  // not mean "don't care".
  std::vector<std::string> err;
};

class CliProcessTest : public CliFixture {
 protected:
  // Lays out the good image and the damaged files that the tables name through {dir}. The base
  // SetUp comes first and makeImage next, since bad-sum.bin and long.bin are derived from the
  // image that it leaves in fw.bin.
  void SetUp() override {
    CliFixture::SetUp();
    // A fatal assertion inside makeImage returns from makeImage alone. The macro makes SetUp stop
    // too, so nothing below works on an image that was not made.
    ASSERT_NO_FATAL_FAILURE(makeImage());
    const std::string image = read("fw.bin");
    // Guards the index 0x90 below, and fixes the sizes quoted in the expected messages: 0x000100
    // for fw.bin and 0x000101 for long.bin.
    ASSERT_EQ(image.size(), 0x100u);
    std::string badSum = image;
    // Offset 0x90 lies in the section that starts at 0x80, clear of its id, version and checksum
    // fields at 0xF0 to 0xFF. Only the computed sum moves, by one, which is why the checksum row
    // expects 0x33bb against 0x33bc.
    badSum[0x90] = static_cast<char>(badSum[0x90] + 1);
    write("bad-sum.bin", badSum);
    // Appending the character '\0' adds a real byte. The string literal "\0" would add nothing,
    // because it is read as an empty C string.
    write("long.bin", image + '\0');
    write("empty.bin", "");
    // The text ends inside an open element, so it is not well-formed XML and fails in the parser,
    // before any check of the values.
    write("broken.xml", "<UpdaterInfo version=\"1.2\"><deviceName>");
    std::string noSection = kDeviceDocument;
    // Cuts from the first section element up to the closing bin tag, leaving a well-formed
    // document with an empty bin. The second argument of erase is a length, hence the difference
    // of the two positions. If the section text is no longer found in kDeviceDocument, erase
    // throws std::out_of_range.
    noSection.erase(noSection.find("    <section"), noSection.find("  </bin>") - noSection.find("    <section"));
    write("no-section.xml", noSection);
    // The declared size drops from 0x100 to 0xF0 while the second section still covers 0x80 to
    // 0x100, so it ends 0x10 bytes too late. The 18 is the length of the replaced tag and must
    // follow any change to the searched text.
    std::string outside = kDeviceDocument;
    // Its second section runs past the end of the image; its fields lie
    // inside the section, as the loader requires.
    outside.replace(outside.find("<bin size=\"0x100\">"), 18, "<bin size=\"0xF0\">");
    write("outside.xml", outside);
    std::filesystem::create_directory(path("folder"));
    // Nothing ever opens the other end of this FIFO. An ordinary blocking open for reading would
    // wait for a writer, so the program has to refuse it by its file type.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  }

  // Turns a table's expected lines into literal ones. A marker can stand for no line or for
  // several, so the result may differ in length from the input; other lines go through expand,
  // which fills in {dir}.
  std::vector<std::string> expandLines(const std::vector<std::string>& lines) const {
    std::vector<std::string> result;
    for (const std::string& line : lines) {
      if (line == "{startup}") {
        // flash and connect show the start-up message on a terminal only.
      } else if (line == "{startup of info}") {
        // These lines are pushed as startupLines returns them, without a pass through expand.
        for (const std::string& startup : startupLines()) result.push_back(startup);
      } else {
        result.push_back(expand(line));
      }
    }
    return result;
  }

  // Runs one row and compares all three results. The EXPECT forms let a row report each of its
  // differences and let the caller's loop go on to the next row. Whole vectors are compared, so an
  // extra, missing or reordered line fails.
  void check(const Case& c) {
    // The rows share the assertions below, so without this trace a failure would not tell which
    // command line caused it.
    SCOPED_TRACE(std::string(c.name) + ": updater-cli " + c.line);
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, expandLines(c.out));
    EXPECT_EQ(result.err, expandLines(c.err));
  }
};

// Most rows expect a single line on standard error and nothing on standard output. The malformed
// configuration and the one without sections are the reverse: their message comes on standard
// output and standard error stays empty.
TEST_F(CliProcessTest, BadInputGetsOneLineAndItsExitCode) {
  // Some rows sit right at a limit: 65536 is one above the highest port. The version row needs 3
  // bytes because the two sections of dev.xml have verLen 1 and 2, while "07" supplies one. The
  // fault option rows show that such options are rejected as usage errors both without --device
  // sim and with a bad count.
  const Case cases[] = {
      {"no command", "", kUsage, {}, {"updater-cli: no command given; see updater-cli --help"}},
      {"unknown command", "burn x.bin", kUsage, {},
       {"updater-cli: unknown command 'burn'; see updater-cli --help"}},
      {"unknown option", "flash {dir}/fw.bin --fast", kUsage, {},
       {"updater-cli: unknown option '--fast' for flash; see updater-cli flash --help"}},
      {"missing image operand", "verify", kUsage, {},
       {"updater-cli: verify needs IMAGE; see updater-cli verify --help"}},
      {"fault option without the simulated device", "connect --refuse start", kUsage, {},
       {"updater-cli: '--refuse' needs --device sim; see updater-cli connect --help"}},
      {"malformed fault option", "flash {dir}/fw.bin --device sim --refuse erase:x", kUsage, {},
       {"updater-cli: --refuse: bad count in 'erase:x'"}},
      {"missing image", "verify {dir}/missing.bin --config {dir}/dev.xml", kImage, {},
       {"updater-cli: can't open image '{dir}/missing.bin': No such file or directory"}},
      {"missing image, before anything else", "flash {dir}/missing.bin --device sim", kImage, {},
       {"updater-cli: can't open image '{dir}/missing.bin': No such file or directory"}},
      {"directory instead of image", "verify {dir}/folder", kImage, {},
       {"updater-cli: can't open image '{dir}/folder': is a directory"}},
      {"FIFO instead of image", "flash {dir}/fifo --device sim", kImage, {},
       {"updater-cli: can't open image '{dir}/fifo': is not a regular file"}},
      {"missing configuration", "info --config {dir}/missing.xml", kConfig, {},
       {"updater-cli: can't read configuration '{dir}/missing.xml': No such file or directory"}},
      {"directory instead of configuration", "connect --config {dir}/folder --device sim", kConfig,
       {}, {"updater-cli: can't read configuration '{dir}/folder': is a directory"}},
      {"malformed configuration", "verify {dir}/fw.bin --config {dir}/broken.xml", kConfig,
       {"Can't parser config"}, {}},
      {"configuration without sections", "flash {dir}/fw.bin --config {dir}/no-section.xml", kConfig,
       {"Error : No hava any bin section"}, {}},
      {"port out of range", "simulate --listen 65536", kUsage, {},
       {"updater-cli: --listen takes a port from 0 to 65535, not '65536'"}},
      {"output folder missing", "make-image {dir}/none/fw.bin --config {dir}/dev.xml", kSystem, {},
       {"updater-cli: can't write '{dir}/none/fw.bin': No such file or directory"}},
      {"wrong number of version bytes", "make-image {dir}/v.bin --config {dir}/dev.xml --image-version 07",
       kUsage, {}, {"updater-cli: --image-version needs 3 bytes for this configuration, not 1"}},
      {"configuration that cannot hold an image", "make-image {dir}/o.bin --config {dir}/outside.xml",
       kConfig, {}, {"updater-cli: can't make an image: section 1 of the configuration lies outside the image"}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(CliProcessTest, UnreadableImage) {
  // Mode 0 takes read permission from the owner as well, so an ordinary user running the tests is
  // refused without further steps.
  ASSERT_EQ(chmod(path("fw.bin").c_str(), 0), 0);
  if (geteuid() == 0) {
    // Root reads every file: the program runs as nobody instead, with the
    // folder open to it, so that the file's own mode is what refuses it.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // Starts the program through setpriv with another user and group id and no supplementary
    // groups. The final "--" ends setpriv's own options, so the words after it are taken as the
    // command to run.
    launcher_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  check({"unreadable image", "verify {dir}/fw.bin", kImage, {},
         {"updater-cli: can't open image '{dir}/fw.bin': Permission denied"}});
}

// The size is checked before the checksum, and one byte too many is enough to fail. The checksum
// message counts sections from 0, so its "Section 1" is what info prints as "Section 2". Without
// --config the built-in device applies, which wants 0x070000 bytes and therefore rejects the
// 0x100-byte fw.bin.
TEST_F(CliProcessTest, VerifyReportsWhatTheCoreFinds) {
  const Case cases[] = {
      {"good image", "verify {dir}/fw.bin --config {dir}/dev.xml", kOk,
       {"Open {dir}/fw.bin", "Verify bin file", "Bin verify passed"}, {}},
      {"good image, debug", "verify {dir}/fw.bin --config {dir}/dev.xml --debug", kOk,
       {"Open {dir}/fw.bin", "Verify bin file", "Bin version : 01.02.03", "Bin verify passed"}, {}},
      {"checksum", "verify {dir}/bad-sum.bin --config {dir}/dev.xml", kImage,
       {"Open {dir}/bad-sum.bin", "Verify bin file",
        "Error : Section 1 Checksum error, requeset 0x33bb, bin file is 0x33bc"},
       {}},
      {"one byte too long", "verify {dir}/long.bin --config {dir}/dev.xml", kImage,
       {"Open {dir}/long.bin", "Verify bin file",
        "Error : Bin size error, requeset 0x000100, bin file is 0x000101"},
       {}},
      {"empty file", "verify {dir}/empty.bin --config {dir}/dev.xml", kImage,
       {"Open {dir}/empty.bin"}, {"Can't open file"}},
      {"image of another device", "verify {dir}/fw.bin", kImage,
       {"Open {dir}/fw.bin", "Verify bin file",
        "Error : Bin size error, requeset 0x070000, bin file is 0x000100"},
       {}},
  };
  for (const Case& c : cases) check(c);
}

// dev.xml allows 2 attempts, which explains the repeated lines: a step that keeps failing prints
// its error twice, then the message that ends the run. That last message is repeated on standard
// error, followed by the stateAfter line.
TEST_F(CliProcessTest, FlashRunsBrowseConnectAndUpdateAndStopsAtTheFirstFailure) {
  // Standard output of a run that got as far as a connected device. The version has three bytes,
  // FF.FF.FF, matching verLen 1 plus 2 in dev.xml.
  const std::vector<std::string> untilConnected = {
      "{startup}", "Open {dir}/fw.bin", "Verify bin file", "Bin verify passed", "",
      "Current version: vFF.FF.FF"};
  // Returns a copy with the row's own lines appended, so untilConnected stays unchanged for the
  // next row.
  auto after = [&](std::vector<std::string> more) {
    std::vector<std::string> all = untilConnected;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // Shared start of the command lines; each row adds only its fault options.
  const std::string flash = "flash {dir}/fw.bin --config {dir}/dev.xml --no-pause --device sim";
  const std::string done = "Update complete. New version is 01.02.03";
  // Like Case, but faults holds just the options that differ, and the full command line is put
  // together in the loop below.
  struct Row {
    const char* name;
    const char* faults;
    int exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
  };
  // The count after a fault is measured against the 2 attempts: data:1 spoils one attempt and the
  // second succeeds, while data:2 uses up both and ends the update at 0 percent. With
  // --vanish-after 10, the 8 answered blocks of 16 bytes are half of the 256-byte image, hence 50.
  // A refused start ends with kHandshake and no version line; failures after the connection give
  // kUpdate.
  const Row rows[] = {
      {"a good run", "", kOk, after({done}), {done}},
      {"a refused block, then accepted", "--refuse data:1", kOk,
       after({"Can't write data(1236)", done}), {done}},
      {"erase refused", "--refuse erase", kUpdate,
       after({"Can't erase mcu(1095)", "Can't erase mcu(1095)", "Device erase flash error(1135)"}),
       {"Device erase flash error(1135)", stateAfter("erase")}},
      {"erase reply with a byte at offset 3", "--nonzero-offset3 erase", kUpdate,
       after({"Unknow reply code(1102)", "Unknow reply code(1102)", "Device erase flash error(1135)"}),
       {"Device erase flash error(1135)", stateAfter("erase")}},
      {"a block refused on every attempt", "--refuse data:2", kUpdate,
       after({"Can't write data(1236)", "Can't write data(1236)", "Device download data Error(1276)"}),
       {"Device download data Error(1276)", stateAfter("data", 0)}},
      {"version refused", "--refuse version", kUpdate,
       after({"Can't get version(1335)", "Can't get version(1335)", "Write get version code fail(1395)"}),
       {"Write get version code fail(1395)", stateAfter("version")}},
      {"end answered with another status", "--other-status end", kUpdate,
       after({"Unknow reply code(1454)", "Unknow reply code(1454)", "Write end code fail(1487)"}),
       {"Write end code fail(1487)", stateAfter("end")}},
      // Start, erase and 8 blocks are answered; then the device is gone.
      {"device unplugged during the download", "--vanish-after 10", kUpdate,
       after({"Write data fail(1211)", "Write data fail(1211)", "Device download data Error(1276)"}),
       {"Device download data Error(1276)", stateAfter("data", 50)}},
      {"start code refused", "--refuse start", kHandshake,
       {"{startup}", "Open {dir}/fw.bin", "Verify bin file", "Bin verify passed",
        "Can't enter into upgrade mode(365)", "Can't enter into upgrade mode(365)",
        "Device is not in upgrade mode(424)"},
       {"Device is not in upgrade mode(424)", stateAfter("start")}},
      {"no device", "--vanish-after 0", kNoDevice,
       {"{startup}", "Open {dir}/fw.bin", "Verify bin file", "Bin verify passed", "Can't find device"},
       {"Can't find device, please connect device!", kAbsent}},
  };
  for (const Row& row : rows) {
    // A named string, because the Case passed to check stores only the pointer from c_str().
    const std::string line = flash + " " + row.faults;
    check({row.name, line.c_str(), row.exitCode, row.out, row.err});
  }
}

// Standard output ends at the size error, with neither a version line nor "Can't find device", and
// the exit code is kImage: the image is judged before the device is contacted.
TEST_F(CliProcessTest, FlashStopsBeforeTheDeviceWhenTheImageIsRefused) {
  check({"bad checksum", "flash {dir}/long.bin --config {dir}/dev.xml --device sim --no-pause",
         kImage,
         {"{startup}", "Open {dir}/long.bin", "Verify bin file",
          "Error : Bin size error, requeset 0x000100, bin file is 0x000101"},
         {}});
}

// connect makes the same two attempts as flash, so one silent reply costs one error line and the
// next attempt connects. When start is refused, connect prints no stateAfter line, unlike flash.
// The hidraw rows look at the real machine and hold only while no 1234:5678 device is plugged into
// it.
TEST_F(CliProcessTest, ConnectAndListFindTheDeviceOrSayItIsNotThere) {
  const Case cases[] = {
      {"connect", "connect --config {dir}/dev.xml --device sim", kOk,
       {"{startup}", "", "Current version: vFF.FF.FF"}, {}},
      {"connect after one silent attempt", "connect --config {dir}/dev.xml --device sim --silent start:1",
       kOk, {"{startup}", "Read start code reply fail(354)", "", "Current version: vFF.FF.FF"}, {}},
      {"connect to a device that refuses", "connect --config {dir}/dev.xml --device sim --refuse start",
       kHandshake,
       {"{startup}", "Can't enter into upgrade mode(365)", "Can't enter into upgrade mode(365)",
        "Device is not in upgrade mode(424)"},
       {"Device is not in upgrade mode(424)"}},
      {"connect without a device", "connect --config {dir}/dev.xml --device sim --vanish-after 0",
       kNoDevice, {"{startup}", "Can't find device"}, {"Can't find device, please connect device!", kAbsent}},
      {"connect over hidraw, nothing plugged in", "connect --config {dir}/dev.xml", kNoDevice,
       {"{startup}", "Can't find device"}, {"Can't find device, please connect device!", kAbsent}},
      {"list the simulated device", "list --config {dir}/dev.xml --device sim", kOk,
       {"sim:1  1234:5678  simulated device in this process  serial SIM0001"}, {}},
      {"list without a device", "list --config {dir}/dev.xml --device sim --vanish-after 0",
       kNoDevice, {}, {"updater-cli: no device 1234:5678 found"}},
      {"list over hidraw, nothing plugged in", "list --config {dir}/dev.xml", kNoDevice, {},
       {"updater-cli: no device 1234:5678 found"}},
  };
  for (const Case& c : cases) check(c);
}

// Pins the exact text, column spacing included. info numbers the sections from 1, and their sizes
// 0x80 and 0x80 add up to the image size 0x100. The rule writes the ids as four lower-case hex
// digits without 0x, the form in which sysfs shows them and udev compares them.
TEST_F(CliProcessTest, InfoAndUdevRuleDescribeTheConfiguration) {
  const Case cases[] = {
      {"info", "info --config {dir}/dev.xml", kOk,
       {"{startup of info}", "Device:       Bench Unit", "Title:        Bench Unit Updater V1.2",
        "Vendor id:    0x1234", "Product id:   0x5678", "Image size:   0x000100 (256 bytes)",
        "Block count:  4", "Sections:     2",
        "  Section 1: binStartAddr 0x000000  size 0x000080  mcuStartAddr 0x008000",
        "             vidAddr 0x000070  pidAddr 0x000072  verAddr 0x000074  verLen 1  checksumAddr 0x00007E",
        "  Section 2: binStartAddr 0x000080  size 0x000080  mcuStartAddr 0x009000",
        "             vidAddr 0x0000F0  pidAddr 0x0000F2  verAddr 0x0000F4  verLen 2  checksumAddr 0x0000FE",
        "Time-out:     1000 ms", "Attempts:     2"},
       {}},
      {"udev rule of the built-in device", "udev-rule", kOk,
       {"# Dravel 8 Pro Firmware: read and write access for the user logged in at the seat.",
        "# Install as /etc/udev/rules.d/70-updater.rules (uaccess needs a number below 73).",
        "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"5a3c\", ATTRS{idProduct}==\"7c21\", TAG+=\"uaccess\""},
       {}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(CliProcessTest, HelpOfTheToolAndOfEveryCommand) {
  // Looks for one whole line, equal to the last space, anywhere in the output. The rest of the
  // help text can change without breaking the test.
  auto contains = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const Run tool = run("--help");
  EXPECT_EQ(tool.exitCode, kOk);
  EXPECT_TRUE(contains(tool.out, "Usage: updater-cli COMMAND [OPTIONS]"));
  EXPECT_TRUE(contains(tool.out, "  2  bad usage: unknown command or option, missing or malformed argument"));
  EXPECT_TRUE(tool.err.empty());
  // Each command with the start of its usage line, which also names the operand where there is
  // one. A new command needs an entry here to have its help tested.
  const std::pair<const char*, const char*> commands[] = {
      {"flash", "flash IMAGE"},  {"verify", "verify IMAGE"}, {"connect", "connect"},
      {"info", "info"},          {"list", "list"},           {"make-image", "make-image OUT"},
      {"simulate", "simulate"},  {"udev-rule", "udev-rule"}};
  for (const auto& [command, usage] : commands) {
    // Three spellings of the same request; each must print the command's usage line, exit with 0
    // and leave standard error empty.
    for (const std::string& line : {std::string(command) + " --help", "help " + std::string(command),
                                    "--help " + std::string(command)}) {
      SCOPED_TRACE(line);
      const Run help = run(line);
      EXPECT_EQ(help.exitCode, kOk);
      EXPECT_TRUE(contains(help.out, std::string("Usage: updater-cli ") + usage + " [OPTIONS]"))
          << ::testing::PrintToString(help.out);
      EXPECT_TRUE(help.err.empty());
    }
  }
  const Run version = run("-V");
  EXPECT_EQ(version.exitCode, kOk);
  // Fatal on purpose: front() on an empty vector is undefined behaviour, so the test must stop
  // here if nothing was printed.
  ASSERT_EQ(version.out.size(), 1u);
  // rfind with position 0 can match only at the very start, so this tests for a prefix and leaves
  // the version text after it open.
  EXPECT_EQ(version.out.front().rfind("updater-cli ", 0), 0u);

  // Asking for help on an unknown command is a usage error with the same message as trying to run
  // that command.
  const Run unknown = run("help burn");
  EXPECT_EQ(unknown.exitCode, kUsage);
  EXPECT_EQ(unknown.err, std::vector<std::string>{"updater-cli: unknown command 'burn'; see updater-cli --help"});
}

TEST_F(CliProcessTest, OnlyPathOrSerialChoosesBetweenTwoDevices) {
  // Appended to the command lines below, so that each faces two simulated devices with equal ids,
  // which only path and serial tell apart.
  const std::string two = " --config {dir}/dev.xml --device sim --sim-count 2";
  // The case table keeps pointers: the command lines live here.
  const std::string lines[] = {"list" + two,
                               "list --serial SIM0002" + two,
                               "flash {dir}/fw.bin --no-pause" + two,
                               "connect" + two,
                               "flash {dir}/fw.bin --no-pause --serial SIM0002" + two,
                               "flash {dir}/fw.bin --no-pause --path sim:1" + two,
                               "connect --path sim:3" + two};
  // Printed on standard error when the choice is open: a heading, then one line per device in the
  // format that list uses on standard output.
  const std::vector<std::string> candidates = {
      "updater-cli: 2 devices match; choose one with --path PATH or --serial SERIAL:",
      "  sim:1  1234:5678  simulated device in this process  serial SIM0001",
      "  sim:2  1234:5678  simulated device in this process  serial SIM0002"};
  const std::vector<std::string> verified = {"{startup}", "Open {dir}/fw.bin", "Verify bin file",
                                             "Bin verify passed"};
  // A successful flash prints the verification lines, then an empty line, the old version and the
  // completion message.
  std::vector<std::string> flashed = verified;
  for (const char* line : {"", "Current version: vFF.FF.FF", "Update complete. New version is 01.02.03"}) {
    flashed.push_back(line);
  }
  const std::string done = "Update complete. New version is 01.02.03";
  // Rows refer to lines by index, so reordering that array means renumbering here. The ambiguous
  // flash still expects the verification lines, as the image is checked before a device is chosen.
  // A path that matches nothing gives kNoDevice, not kAmbiguous, though two devices are present.
  const Case cases[] = {
      {"list shows both", lines[0].c_str(), kOk,
       {"sim:1  1234:5678  simulated device in this process  serial SIM0001",
        "sim:2  1234:5678  simulated device in this process  serial SIM0002"},
       {}},
      {"list by serial", lines[1].c_str(), kOk,
       {"sim:2  1234:5678  simulated device in this process  serial SIM0002"}, {}},
      {"flash refuses to guess", lines[2].c_str(), kAmbiguous, verified,
       candidates},
      {"connect refuses to guess", lines[3].c_str(), kAmbiguous, {"{startup}"}, candidates},
      {"flash by serial", lines[4].c_str(), kOk, flashed,
       {done}},
      {"flash by path", lines[5].c_str(), kOk, flashed, {done}},
      {"connect by a path not present", lines[6].c_str(), kNoDevice, {"{startup}"},
       {"updater-cli: no device present matches --path sim:3; present:",
        "  sim:1  1234:5678  simulated device in this process  serial SIM0001",
        "  sim:2  1234:5678  simulated device in this process  serial SIM0002"}},
      {"one device needs no choice", "connect --config {dir}/dev.xml --device sim", kOk,
       {"{startup}", "", "Current version: vFF.FF.FF"}, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(CliProcessTest, WaitForTheDeviceToAppearBounded) {
  // The 1 s in the text comes from --wait=1 in the rows below; change both together.
  const std::string waiting =
      "updater-cli: waiting for the device in upgrade mode: hold MODE and switch it on (at most 1 s)";
  // In the second row a simulated device is there, but its serial is not X, so it doesn't end the
  // wait. The third row shows that without --wait the search fails at once with kNoDevice, where
  // an expired wait gives kWaitTimedOut.
  const Case cases[] = {
      {"never appears", "connect --config {dir}/dev.xml --device sim --vanish-after 0 --wait=1",
       kWaitTimedOut, {"{startup}"}, {waiting, "updater-cli: no device 1234:5678 appeared within 1 s"}},
      {"another serial appears", "flash {dir}/fw.bin --config {dir}/dev.xml --device sim --wait=1 --serial X",
       kWaitTimedOut, {"{startup}", "Open {dir}/fw.bin", "Verify bin file", "Bin verify passed"},
       {waiting, "updater-cli: no device 1234:5678 appeared within 1 s"}},
      {"without --wait it is not there yet", "connect --config {dir}/dev.xml --device sim --appear-after-ms 60000",
       kNoDevice, {"{startup}", "Can't find device"}, {"Can't find device, please connect device!", kAbsent}},
  };
  for (const Case& c : cases) check(c);

  // A simulated device that appears after a while is used, whether or not
  // the program was already waiting for it by then.
  const Run appeared = run("connect --config {dir}/dev.xml --device sim --appear-after-ms 400 --wait=60");
  // Standard error is left unchecked: whether the waiting message appears depends on whether the
  // 400 ms had already passed when the program first looked.
  EXPECT_EQ(appeared.exitCode, kOk);
  EXPECT_EQ(appeared.out, (std::vector<std::string>{"", "Current version: vFF.FF.FF"}));
}

// The device appears only once the program says it waits for it, whenever
// that is: the test makes it appear then, on a port nothing listened on.
TEST_F(CliProcessTest, ADeviceThatAppearsWhileTheProgramWaitsIsUsed) {
  const uint16_t port = unusedPort();
  // Port 0 would mean that no usable port was found, and the program would have no fixed address
  // to wait for.
  ASSERT_NE(port, 0);
  const char waiting[] =
      "updater-cli: waiting for the device in upgrade mode: hold MODE and switch it on (at most 60 s)";
  // Started while nothing listens on the port, so its first search finds no device and it has to
  // enter the wait.
  ChildProcess connect(commandLine("connect --config {dir}/dev.xml --wait=60 --device tcp:" + std::to_string(port)));
  // This sets the order of events: the device is created only after the program has printed its
  // waiting message. Created earlier, it could be found at the first search, and the wait would go
  // untested.
  ASSERT_TRUE(connect.waitForError(waiting, kRunLimit)) << connect.err();

  HostedDevice device(0, port);
  // The program already has the port number on its command line, so a device listening on another
  // port would never be found.
  ASSERT_EQ(device.port(), port);
  // The exit code and the complete output are read only after the program has ended; kRunLimit
  // keeps a hanging program from blocking the test.
  ASSERT_TRUE(connect.wait(kRunLimit));
  EXPECT_EQ(connect.exitCode(), kOk);
  EXPECT_EQ(lines(connect.out()), (std::vector<std::string>{"", "Current version: vFF.FF.FF"}));
  EXPECT_EQ(lines(connect.err()), std::vector<std::string>{waiting});
}

// The built-in configuration end to end: a full 0x70000 image, 28672 blocks.
TEST_F(CliProcessTest, TheBuiltInDeviceTakesAFullImage) {
  // The built-in device has a two-byte version, so 02.07 is complete here, where dev.xml needs
  // three bytes. The 28672 blocks of 16 bytes make up the 0x70000 bytes.
  const Run made = run("make-image {dir}/full.bin --image-version 02.07");
  EXPECT_EQ(made.exitCode, kOk);
  EXPECT_EQ(made.out, std::vector<std::string>{expand("Wrote {dir}/full.bin: 0x070000 bytes, version 02.07")});

  const Run flashed = run("flash {dir}/full.bin --device sim --no-pause");
  EXPECT_EQ(flashed.exitCode, kOk);
  // Fatal, because end() - 6 below would point before the start of a shorter vector.
  ASSERT_GE(flashed.out.size(), 6u);
  // Only the last six lines are compared, so anything printed before "Open" is not checked here.
  const std::vector<std::string> tail(flashed.out.end() - 6, flashed.out.end());
  EXPECT_EQ(tail, (std::vector<std::string>{expand("Open {dir}/full.bin"), "Verify bin file",
                                            "Bin verify passed", "", "Current version: vFF.FF",
                                            "Update complete. New version is 02.07"}));
  EXPECT_EQ(flashed.err, std::vector<std::string>{"Update complete. New version is 02.07"});
}

}  // namespace
