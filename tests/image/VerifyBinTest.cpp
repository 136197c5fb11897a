/*
 * Changes a good image or its configuration and checks the exact lines verifyBin logs, together
 * with its verdict. The checksum examples build one-section configurations of their own and call
 * verifyBin directly; the other tests go through runCases, which starts each case from the
 * two-section fixture. Together the tables settle the order of the checks: size first, then
 * section by section the vendor id, the product id and the checksum, ending at the first failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/image/BinBuffer.h"
#include "core/image/VerifyBin.h"
#include "tests/image/ImageFixture.h"
#include "tests/support/RecordingWindow.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using Change = std::function<void(UpdaterConfig&, Bytes&)>;

// An empty change leaves the good image as it is. lines must not be empty, since runCases reads
// its last entry to know the expected verdict.
struct VerifyCase {
  const char* name;
  Change change;  // applied to the good two-section image and its configuration
  Lines lines;
};

// Runs verifyBin over the changed fixture and checks the log, the verdict
// (false exactly when an error line ends the log) and that the image is
// left untouched.
void runCases(const std::vector<VerifyCase>& cases, bool debug = false,
              Platform platform = Platform::Windows) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Configuration and bytes are built anew for every case, so a change cannot leak into the next
    // one.
    UpdaterConfig config = twoSectionConfig();
    Bytes bytes = twoSectionImage(config);
    if (c.change) c.change(config, bytes);
    const CBinBuffer image = bufferOf(bytes);
    RecordingWindow log;
    const bool passed = verifyBin(image, config, debug, platform, log);
    EXPECT_EQ(log.logLines(), c.lines);
    EXPECT_EQ(passed, c.lines.back() == "Bin verify passed");
    EXPECT_EQ(bytesOf(image), bytes);
  }
}

TEST(VerifyBinTest, AGoodImagePassesWithTwoLines) {
  runCases({{"good image", nullptr, {"Verify bin file", "Bin verify passed"}}});
  runCases({{"good image", nullptr, {"Verify bin file", "Bin verify passed"}}}, false, Platform::Mac);
}

TEST(VerifyBinTest, DebugLogsTheVersionBytesInEachPlatformsForm) {
  // The version bytes of both sections share one line, in section order: 03 from section 0 and 1F
  // from section 1, with a dot and capitals on Windows, a hyphen and small letters on Mac.
  runCases({{"windows", nullptr, {"Verify bin file", "Bin version : 03.1F", "Bin verify passed"}}}, true,
           Platform::Windows);
  runCases({{"mac", nullptr, {"Verify bin file", "Bin version : 03-1f", "Bin verify passed"}}}, true,
           Platform::Mac);
  runCases({{"no version bytes",
             [](UpdaterConfig& config, Bytes&) {
               // With no version bytes the line is still logged, ending after the colon and the
               // space.
               for (auto& section : config.m_BinSection) section.verLen = 0;
             },
             {"Verify bin file", "Bin version : ", "Bin verify passed"}}},
           true);
}

TEST(VerifyBinTest, TheSizeMustMatchExactly) {
  // Sets the two sizes independently. The returned function copies both numbers, because the
  // parameters are gone by the time runCases calls it.
  const auto resizeTo = [](uint32_t configured, size_t actual) -> Change {
    return [=](UpdaterConfig& config, Bytes& bytes) {
      config.m_BinSize = configured;
      bytes.resize(actual, 0xFF);
    };
  };
  // Sizes are printed with at least six hex digits, so 0x3F appears as 0x00003f and 0x80000040 in
  // full. The last configured size would be negative in a signed 32-bit number.
  runCases({
      {"one byte longer", resizeTo(0x70000, 0x70001),
       {"Verify bin file", "Error : Bin size error, requeset 0x070000, bin file is 0x070001"}},
      {"one byte shorter", resizeTo(0x40, 0x3F),
       {"Verify bin file", "Error : Bin size error, requeset 0x000040, bin file is 0x00003f"}},
      {"size above the signed range", resizeTo(0x80000040u, 0x40),
       {"Verify bin file", "Error : Bin size error, requeset 0x80000040, bin file is 0x000040"}},
  });
}

TEST(VerifyBinTest, TheFirstFailingCheckIsTheOnlyErrorLine) {
  runCases({
      {"vendor id bytes swapped",
       [](UpdaterConfig& config, Bytes& bytes) {
         config.m_iVID = 0x1234;
         // The checksums are not renewed here, so they no longer fit either; the vendor id is
         // reported because it is checked first.
         for (const auto& section : config.m_BinSection) putBigEndian16(bytes, section.vidAddr, 0x3412);
       },
       {"Verify bin file", "Error : Device vid error, requeset 0x1234, bin file is 0x3412"}},
      {"vendor id and checksum both wrong",
       [](UpdaterConfig&, Bytes& bytes) { putBigEndian16(bytes, 0x18, 0x0000); },
       {"Verify bin file", "Error : Device vid error, requeset 0x5a3c, bin file is 0x0000"}},
      {"configured vendor id above 16 bits never matches",
       [](UpdaterConfig& config, Bytes&) { config.m_iVID = 0x15A3C; },
       {"Verify bin file", "Error : Device vid error, requeset 0x15a3c, bin file is 0x5a3c"}},
      {"product id wrong",
       [](UpdaterConfig&, Bytes& bytes) { putBigEndian16(bytes, 0x1A, 0x7C22); },
       {"Verify bin file", "Error : Device PID error, requeset 0x7c21, bin file is 0x7c22"}},
      {"product id wrong in the second section only",
       [](UpdaterConfig& config, Bytes& bytes) {
         putBigEndian16(bytes, 0x3A, 0x0001);
         // Sealing again makes the checksum fit the changed bytes, leaving the product id as the
         // one mismatch.
         seal(bytes, config.m_BinSection[1]);
       },
       {"Verify bin file", "Error : Device PID error, requeset 0x7c21, bin file is 0x0001"}},
      {"checksum of the second section wrong",
       [](UpdaterConfig&, Bytes& bytes) { bytes[0x20] = 0x01; },
       {"Verify bin file", "Error : Section 1 Checksum error, requeset 0x0152, bin file is 0x0153"}},
      {"checksum of both sections wrong",
       [](UpdaterConfig&, Bytes& bytes) {
         bytes[0x00] = 0x01;
         bytes[0x20] = 0x01;
       },
       {"Verify bin file", "Error : Section 0 Checksum error, requeset 0x0136, bin file is 0x0137"}},
  });
}

// Worked examples of the checksum: sections set up on their own, ids kept
// outside the summed bytes so that only the checksum decides.
UpdaterConfig oneSection(uint32_t imageSize, BinSection section) {
  UpdaterConfig config;
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  config.m_BinSize = imageSize;
  config.m_BinSection = {section};
  return config;
}

struct ChecksumCase {
  const char* name;
  UpdaterConfig config;
  std::function<void(Bytes&)> fill;
  Lines lines;
};

TEST(VerifyBinTest, ChecksumWorkedExamples) {
  const auto sixBytes = [](uint8_t high, uint8_t low) {
    return [=](Bytes& bytes) {
      // 0x12 + 0x34 + 0x56 + 0x78 + 0x9A + 0xBC = 0x026A, to be stored high byte first right
      // behind the six bytes.
      const uint8_t summed[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
      std::copy(std::begin(summed), std::end(summed), bytes.begin() + 0x10);
      bytes[0x16] = high;
      bytes[0x17] = low;
    };
  };
  const auto ffBytes = [](uint8_t high, uint8_t low) {
    return [=](Bytes& bytes) {
      // 258 times 0xFF is 0x100FE; the sum keeps its low 16 bits, so the matching checksum is
      // 0x00FE.
      std::fill(bytes.begin() + 0x10, bytes.begin() + 0x10 + 258, 0xFF);
      bytes[0x10 + 258] = high;
      bytes[0x10 + 259] = low;
    };
  };
  // A section of size 2 has no bytes to sum, because the last two of its size are left out, so the
  // sum is 0. Its checksum lies at 0x4, before the section.
  const auto storedAt4 = [](uint8_t high, uint8_t low) {
    return [=](Bytes& bytes) {
      bytes[0x4] = high;
      bytes[0x5] = low;
    };
  };
  // The section starts at 0x10 with size 8: six summed bytes up to 0x15, then the checksum at
  // 0x16. The ids are at 0x00 and 0x02.
  const UpdaterConfig small = oneSection(0x18, {0x10, 8, 0, 0x00, 0x02, 0x0A, 0, 0x16});
  const UpdaterConfig ff = oneSection(0x10 + 260, {0x10, 260, 0, 0x00, 0x02, 0x0A, 0, 0x10 + 258});
  const UpdaterConfig tiny = oneSection(0x18, {0x10, 2, 0, 0x00, 0x02, 0x0A, 0, 0x04});
  const ChecksumCase cases[] = {
      {"12 34 56 78 9A BC stored 02 6A", small, sixBytes(0x02, 0x6A), {"Verify bin file", "Bin verify passed"}},
      {"12 34 56 78 9A BC stored 6A 02", small, sixBytes(0x6A, 0x02),
       {"Verify bin file", "Error : Section 0 Checksum error, requeset 0x6a02, bin file is 0x026a"}},
      {"258 bytes of FF stored 00 FE", ff, ffBytes(0x00, 0xFE), {"Verify bin file", "Bin verify passed"}},
      {"258 bytes of FF stored 01 FE", ff, ffBytes(0x01, 0xFE),
       {"Verify bin file", "Error : Section 0 Checksum error, requeset 0x01fe, bin file is 0x00fe"}},
      {"size 2 stored 00 00", tiny, storedAt4(0x00, 0x00), {"Verify bin file", "Bin verify passed"}},
      {"size 2 stored 00 01", tiny, storedAt4(0x00, 0x01),
       {"Verify bin file", "Error : Section 0 Checksum error, requeset 0x0001, bin file is 0x0000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(c.config.m_BinSize, 0x00);
    putBigEndian16(bytes, 0x00, 0x5A3C);
    putBigEndian16(bytes, 0x02, 0x7C21);
    // Bytes just before the section must stay out of its sum.
    std::fill(bytes.begin() + 0x06, bytes.begin() + 0x10, 0xAA);
    // The 0xAA bytes above start at 0x06, clear of the ids and of the checksum that storedAt4 puts
    // at 0x4 and 0x5.
    c.fill(bytes);
    RecordingWindow log;
    const bool passed = verifyBin(bufferOf(bytes), c.config, false, Platform::Windows, log);
    EXPECT_EQ(log.logLines(), c.lines);
    EXPECT_EQ(passed, c.lines.back() == "Bin verify passed");
  }
}

// Positions the configuration may name beyond the image are never read; the
// check that would read them fails with a line naming section and field.
TEST(VerifyBinTest, PositionsOutsideTheImageFailBeforeTheyAreRead) {
  // Takes the field as a pointer to member, so one helper can set a position or a length in either
  // section.
  const auto set = [](size_t index, int32_t BinSection::*field, int32_t value) -> Change {
    return [=](UpdaterConfig& config, Bytes&) { config.m_BinSection[index].*field = value; };
  };
  // A two-byte field at 0x3F would need byte 0x40, one past the image. Size 0x23 sums 0x21 bytes
  // from 0x20 and reaches 0x40 as well, and so do five version bytes from 0x3C. With a start of
  // 0x7FFFFFF0 or a length of 0x7FFFFFFF a signed 32-bit sum would overflow, so these cases catch
  // an end check that wraps round. Negative positions are printed as their unsigned 32-bit
  // pattern.
  runCases({
      {"vidAddr on the last byte", set(0, &BinSection::vidAddr, 0x3F),
       {"Verify bin file", "Error : Section 0 vidAddr 0x00003f is outside the bin file"}},
      {"vidAddr negative", set(0, &BinSection::vidAddr, -1),
       {"Verify bin file", "Error : Section 0 vidAddr 0xffffffff is outside the bin file"}},
      {"pidAddr far beyond", set(1, &BinSection::pidAddr, 0x70000),
       {"Verify bin file", "Error : Section 1 pidAddr 0x070000 is outside the bin file"}},
      {"checksumAddr at the end", set(0, &BinSection::checksumAddr, 0x40),
       {"Verify bin file", "Error : Section 0 checksumAddr 0x000040 is outside the bin file"}},
      {"summed range past the end", set(1, &BinSection::size, 0x23),
       {"Verify bin file", "Error : Section 1 binStartAddr 0x000020 size 0x000023 is outside the bin file"}},
      {"summed range near the 32-bit limit", set(0, &BinSection::binStartAddr, 0x7FFFFFF0),
       {"Verify bin file", "Error : Section 0 binStartAddr 0x7ffffff0 size 0x000020 is outside the bin file"}},
      {"summed range starting before the image", set(0, &BinSection::binStartAddr, -4),
       {"Verify bin file", "Error : Section 0 binStartAddr 0xfffffffc size 0x000020 is outside the bin file"}},
      {"version bytes past the end", set(1, &BinSection::verLen, 5),
       {"Verify bin file", "Error : Section 1 verAddr 0x00003c verLen 5 is outside the bin file"}},
      {"version length near the 32-bit limit", set(0, &BinSection::verLen, 0x7FFFFFFF),
       {"Verify bin file", "Error : Section 0 verAddr 0x00001c verLen 2147483647 is outside the bin file"}},
      {"no version bytes read at any position",
       [](UpdaterConfig& config, Bytes&) {
         // A length of 0 reads nothing, so the position may lie outside the image.
         config.m_BinSection[0].verAddr = 0x70000;
         config.m_BinSection[0].verLen = 0;
       },
       {"Verify bin file", "Bin verify passed"}},
      {"an earlier failing check comes first",
       [](UpdaterConfig& config, Bytes& bytes) {
         // The product id of section 0 is compared before its checksumAddr is looked at.
         putBigEndian16(bytes, 0x1A, 0x0000);
         config.m_BinSection[0].checksumAddr = 0x70000;
       },
       {"Verify bin file", "Error : Device PID error, requeset 0x7c21, bin file is 0x0000"}},
      {"only the failing section's field counts",
       [](UpdaterConfig& config, Bytes& bytes) {
         // Section 1 is not looked at once section 0 has failed.
         bytes[0x00] = 0x01;
         config.m_BinSection[1].vidAddr = 0x70000;
       },
       {"Verify bin file", "Error : Section 0 Checksum error, requeset 0x0136, bin file is 0x0137"}},
  });
}

}  // namespace
