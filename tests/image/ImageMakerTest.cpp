/*
 * Builds images with makeImage from a small configuration and reads them back byte by byte, then
 * hands it inputs that must be refused. The first test closes the loop by passing the built image
 * to verifyBin, so the maker and the checker have to agree on ids, version bytes and checksums.
 * Refusals are judged by the returned bool, the exact error text and an image that stays empty.
 */
#include <gtest/gtest.h>

#include "core/image/ImageMaker.h"
#include "core/image/VerifyBin.h"
#include "core/log/MessageLog.h"
#include "tests/support/SmallConfig.h"

namespace {

// Keeps the lines in the order they arrive, so that a test can compare the whole log at once.
class LinesLog : public IMessageLog {
 public:
  void showLog(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The high byte comes first: 0x12 followed by 0x34 gives 0x1234.
uint16_t bigEndianAt(const CBinBuffer& image, int32_t offset) {
  return static_cast<uint16_t>(image.GetByte(offset) << 8 | image.GetByte(offset + 1));
}

TEST(ImageMaker, TheImagePassesVerificationAndCarriesTheGivenVersion) {
  const UpdaterConfig config = smallConfig();
  CBinBuffer image;
  std::string error;
  ASSERT_TRUE(makeImage(config, {0x03, 0x1F, 0x20}, image, error)) << error;

  LinesLog log;
  // The third argument turns on debug, which adds the version line to the log.
  EXPECT_TRUE(verifyBin(image, config, true, Platform::Windows, log));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Verify bin file", "Bin version : 03.1F.20",
                                                 "Bin verify passed"}));
  EXPECT_EQ(image.m_iBufferSize, 0x100);
  EXPECT_EQ(bigEndianAt(image, 0xF0), 0x1234);
  EXPECT_EQ(bigEndianAt(image, 0xF2), 0x5678);
}

TEST(ImageMaker, EveryBlockStartsWithItsOwnOffset) {
  UpdaterConfig config = smallConfig();
  // 0x20000 bytes take the offsets past 16 bits, so the second byte of a block start is exercised
  // too: the block at 0x1FF00 must begin 00 01 FF 00.
  config.m_BinSize = 0x20000;
  config.m_BinSection = {smallSection(0, 0x20000, 0, 1)};
  CBinBuffer image;
  std::string error;
  ASSERT_TRUE(makeImage(config, {}, image, error)) << error;
  for (int32_t offset : {0x0, 0x10, 0x1230, 0x1FF00}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(image.GetByte(offset), offset >> 24 & 0xFF);
    EXPECT_EQ(image.GetByte(offset + 1), offset >> 16 & 0xFF);
    EXPECT_EQ(image.GetByte(offset + 2), offset >> 8 & 0xFF);
    EXPECT_EQ(image.GetByte(offset + 3), offset & 0xFF);
    EXPECT_EQ(image.GetByte(offset + 4), 0xA5);
    EXPECT_EQ(image.GetByte(offset + 5), 0x5A);
  }
  EXPECT_EQ(image.GetByte(config.m_BinSection[0].verAddr), 0x01) << "01 without --image-version";
}

TEST(ImageMaker, ConfigurationsThatCannotHoldAnImageAreRefused) {
  struct Case {
    const char* name;
    void (*change)(UpdaterConfig&);
    std::vector<uint8_t> version;
    const char* error;
  };
  // Each case spoils one input of a call that otherwise works. The checksum takes two bytes, so
  // checksumAddr 0xFF in an image of 0x100 bytes would need a byte at 0x100, one past the end.
  const Case cases[] = {
      {"vendor id that did not convert", [](UpdaterConfig& c) { c.m_iVID = 0xFFFFFFFF; }, {},
       "the configured ids 0xFFFFFFFF:0x5678 do not fit the 16-bit id fields of an image"},
      {"image size 0", [](UpdaterConfig& c) { c.m_BinSize = 0; }, {},
       "the configured image size 0x0 cannot be made"},
      {"image size beyond 2 GiB", [](UpdaterConfig& c) { c.m_BinSize = 0x80000000u; }, {},
       "the configured image size 0x80000000 cannot be made"},
      {"checksum past the end", [](UpdaterConfig& c) { c.m_BinSection[1].checksumAddr = 0xFF; }, {},
       "section 1 of the configuration lies outside the image"},
      {"negative vidAddr", [](UpdaterConfig& c) { c.m_BinSection[0].vidAddr = -2; }, {},
       "section 0 of the configuration lies outside the image"},
      {"version bytes past the end", [](UpdaterConfig& c) { c.m_BinSection[1].verLen = 20; }, {},
       "section 1 of the configuration lies outside the image"},
      {"section longer than the image", [](UpdaterConfig& c) { c.m_BinSection[1].size = 0x100; }, {},
       "section 1 of the configuration lies outside the image"},
      {"second section's checksum inside the first's checksummed bytes",
       [](UpdaterConfig& c) { c.m_BinSection[1].checksumAddr = 0x10; }, {},
       "the sections of the configuration overlap; no image can pass verification"},
      {"too few version bytes", [](UpdaterConfig&) {}, {0x01, 0x02},
       "the configuration has 3 version bytes, --image-version gave 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterConfig config = smallConfig();
    c.change(config);
    CBinBuffer image;
    std::string error;
    EXPECT_FALSE(makeImage(config, c.version, image, error));
    EXPECT_EQ(error, c.error);
    // A refused configuration must leave the image empty, not half made.
    EXPECT_EQ(image.m_iBufferSize, 0);
  }
}

}  // namespace
