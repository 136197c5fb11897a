// updater-cli against what a hostile or careless user hands it: documents
// and images of absurd sizes or values, control characters, a full disk, an
// image written into the output stream.
#include <filesystem>

#include "tests/cli/CliFixture.h"

namespace {

enum Exit { kOk = 0, kConfig = 3, kImage = 4, kUpdate = 7, kSystem = 8 };

class CliHostileInputTest : public CliFixture {
 protected:
  void SetUp() override {
    CliFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(makeImage());
    image_ = read("fw.bin");
    ASSERT_EQ(image_.size(), 0x100u);
  }

  // dev.xml with one text replaced.
  void writeVariant(const std::string& name, const std::string& from, const std::string& to) {
    std::string text = kDeviceDocument;
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write(name, text);
  }

  // A file of `size` bytes that takes no disk space.
  void writeSparse(const std::string& name, uintmax_t size) {
    write(name, "");
    std::filesystem::resize_file(path(name), size);
  }

  std::string image_;
};

struct Case {
  const char* name;
  const char* line;
  int exitCode;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// Sizes come from the open file before anything is read: an image or a
// document of gigabytes is refused at once, in a few megabytes of memory.
TEST_F(CliHostileInputTest, FilesOfAbsurdSizeAreRefusedUnread) {
  writeSparse("huge.bin", 2ull << 30);
  writeSparse("huge.xml", 1ull << 30);
  std::string padded = kDeviceDocument;
  padded += "<!--" + std::string(5 << 20, ' ') + "-->";
  write("padded.xml", padded);
  const Case cases[] = {
      {"image of 2 GiB", "verify {dir}/huge.bin --config {dir}/dev.xml", kImage,
       {"Open {dir}/huge.bin", "Verify bin file",
        "Error : Bin size error, requeset 0x000100, bin file is 0x80000000"},
       {}},
      {"document of 1 GiB", "info --config {dir}/huge.xml", kConfig,
       {"Can't parser config", "Error : config is 1073741824 bytes, more than the 4 MiB allowed"}, {}},
      {"valid document padded to 5 MiB", "info --config {dir}/padded.xml", kConfig,
       {"Can't parser config", "Error : config is " + std::to_string(padded.size()) +
                                   " bytes, more than the 4 MiB allowed"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    std::vector<std::string> out, err;
    for (const std::string& line : c.out) out.push_back(expand(line));
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, c.err);
  }
}

// A document may ask for any time-out and any number of attempts; an update
// against a device that refuses every block still ends, after 100 attempts.
TEST_F(CliHostileInputTest, TimeoutAndAttemptsAreBounded) {
  writeVariant("bounds.xml", "<timeout>1000</timeout><retryCount>2</retryCount>",
               "<timeout>99999999999999</timeout><retryCount>2147483647</retryCount>");
  const Run flashed =
      run("flash {dir}/fw.bin --config {dir}/bounds.xml --no-pause --device sim --refuse data");
  EXPECT_EQ(flashed.exitCode, kUpdate);
  ASSERT_GE(flashed.out.size(), 2u);
  EXPECT_EQ(flashed.out[0], "timeout 2147483647, more than 60000, timeout set to 60000");
  EXPECT_EQ(flashed.out[1], "retryCount 2147483647, more than 100, retryCount set to 100");
  long refused = 0;
  for (const std::string& line : flashed.out) refused += line == "Can't write data(1236)";
  EXPECT_EQ(refused, 100);
  EXPECT_EQ(flashed.err,
            (std::vector<std::string>{"Device download data Error(1276)", stateAfter("data", 0)}));
}

// Sections are placed in the device's 32-bit flash address space, each in
// flash of its own; the simulated flash holds only what is written.
TEST_F(CliHostileInputTest, SectionsOutsideTheAddressSpaceOrOnEachOtherAreRefused) {
  const std::string second = "mcuStartAddr=\"0x9000\"";
  writeVariant("beyond.xml", second, "mcuStartAddr=\"0xFFFFFFC0\"");
  writeVariant("overlap.xml", second, "mcuStartAddr=\"0x807F\"");
  writeVariant("far.xml", second, "mcuStartAddr=\"0xFFFFFF80\"");
  writeVariant("negative.xml", "size=\"0x80\" mcuStartAddr=\"0x9000\"", "size=\"0xFFFFFFF0\" mcuStartAddr=\"0x9000\"");
  const Case cases[] = {
      {"passes 4 GiB", "info --config {dir}/beyond.xml", kConfig,
       {"Error : Section 2 mcuStartAddr 0xffffffc0 size 0x000080 passes 4 GiB"}, {}},
      {"shares flash with section 1", "flash {dir}/fw.bin --device sim --config {dir}/overlap.xml",
       kConfig, {"Error : Section 2 mcu range overlaps section 1"}, {}},
      // Before: a simulated flash of 4 GiB for two sections of 128 bytes.
      {"ends at 4 GiB", "flash {dir}/fw.bin --device sim --no-pause --config {dir}/far.xml", kOk,
       {"Open {dir}/fw.bin", "Verify bin file", "Bin verify passed", "",
        "Current version: vFF.FF.FF", "Update complete. New version is 01.02.03"},
       {"Update complete. New version is 01.02.03"}},
      // Before: accepted, the section never written, and "Update complete".
      {"size negative", "flash {dir}/fw.bin --device sim --no-pause --config {dir}/negative.xml", kConfig,
       {"Error : Section 2 size 0xfffffff0 out of range"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    std::vector<std::string> out;
    for (const std::string& line : c.out) out.push_back(expand(line));
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, c.err);
  }
}

// C1 controls (here CSI, U+009B, which clears a terminal with "2J") and bytes
// that are not UTF-8 reach the terminal as '?', like C0 controls.
TEST_F(CliHostileInputTest, ControlCharactersOfEveryKindAreReplaced) {
  writeVariant("c1.xml", "<deviceName>Bench Unit</deviceName>",
               "<deviceName>Bench \xC2\x9B" "2J\xC2\x85Unit</deviceName>");
  write("fw\xFF\x9B.bin", image_);
  const Case cases[] = {
      {"C1 in the device name", "info --config {dir}/c1.xml", kOk, {"Device:       Bench ?2J?Unit"}, {}},
      {"bytes that are not UTF-8 in a file name", "verify {dir}/fw\xFF\x9B.bin --config {dir}/dev.xml",
       kOk, {"Open {dir}/fw??.bin"}, {}},
      {"the same in a complaint", "verify {dir}/no\xFF\x9B.bin", kImage, {},
       {"updater-cli: can't open image '{dir}/no??.bin': No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    for (const std::string& line : c.out) {
      EXPECT_NE(std::find(result.out.begin(), result.out.end(), expand(line)), result.out.end())
          << expand(line) << " in " << ::testing::PrintToString(result.out);
    }
    std::vector<std::string> err;
    for (const std::string& line : c.err) err.push_back(expand(line));
    EXPECT_EQ(result.err, err);
  }
}

// Output that cannot be written fails the run with one line; a run that
// failed for its own reason keeps its code.
TEST_F(CliHostileInputTest, OutputThatCannotBeWrittenFailsTheRun) {
  const std::string full = ": No space left on device";
  const Case cases[] = {
      {"udev-rule", "udev-rule", kSystem, {}, {"updater-cli: can't write standard output" + full}},
      {"info", "info --config {dir}/dev.xml", kSystem, {},
       {"updater-cli: can't write standard output" + full}},
      {"help", "--help", kSystem, {}, {"updater-cli: can't write standard output" + full}},
      {"flash", "flash {dir}/fw.bin --config {dir}/dev.xml --device sim --no-pause", kSystem, {},
       {"Update complete. New version is 01.02.03", "updater-cli: can't write standard output" + full}},
      {"a refused image keeps its code", "verify {dir}/fw.bin", kImage, {},
       {"updater-cli: can't write standard output" + full}},
      {"an image into standard output", "make-image - --config {dir}/dev.xml", kSystem, {},
       {"updater-cli: can't write '-': No space left on device"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run result = run(c.line, "/dev/full");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.err);
  }
}

// An image written to standard output is the whole of standard output; the
// line that says so goes to standard error.
TEST_F(CliHostileInputTest, AnImageWrittenToStandardOutputIsAllItHolds) {
  struct OutputCase {
    const char* out;        // the OUT operand
    const char* redirect;   // where standard output goes, "" for the test's pipe
  };
  const OutputCase cases[] = {{"-", ""}, {"/dev/stdout", ""}, {"{dir}/same.bin", "{dir}/same.bin"}};
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.out);
    ChildProcess made(commandLine(std::string("make-image ") + c.out +
                                  " --config {dir}/dev.xml --image-version 01.02.03"),
                      expand(c.redirect));
    ASSERT_TRUE(made.wait(kRunLimit));
    EXPECT_EQ(made.exitCode(), kOk);
    EXPECT_EQ(*c.redirect ? read("same.bin") : made.out(), image_);
    EXPECT_EQ(made.err(), expand(std::string("Wrote ") + c.out + ": 0x000100 bytes, version 01.02.03\n"));
  }
}

}  // namespace
