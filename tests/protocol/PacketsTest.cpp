/*
 * Pins the 32-byte reports down to literal bytes, with no device involved. Outgoing reports are
 * compared with hand-written ones, while replies go through tables that check each row for both
 * platforms, because the same bytes can be judged or printed differently on each. Replies start
 * with 0x55 0x49 where requests start with 0x55 0x4F.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/Packets.h"

namespace {

// Bytes beyond the head stay zero, which lets a row give only the bytes that matter. The head must
// not exceed 32 bytes, as the index is not checked.
Report bytes(std::vector<uint8_t> head) {
  Report report{};
  for (size_t i = 0; i < head.size(); ++i) report[i] = head[i];
  return report;
}

TEST(Packets, DataReportOfTheWorkedExample) {
  uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
  // Offsets 3 to 6 hold the first argument, 7 and 8 the second, and 9 to 24 the block. The last
  // two bytes are the sum of the block alone, without the header: 0 + 1 + ... + 15 = 120 = 0x78.
  const Report expected = bytes({0x55, 0x4F, 0xC2, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x01,
                                 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                 0x0D, 0x0E, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78});
  EXPECT_EQ(makeDataReport(0x10, 1, block), expected);
}

TEST(Packets, DataReportFieldsAreBigEndianAndTheChecksumDoesNotWrap) {
  uint8_t block[16];
  for (uint8_t& b : block) b = 0xFF;
  // Every byte of the two numbers differs, so any swap in their order would show.
  const Report report = makeDataReport(0x12345678, 0xBEEF, block);
  EXPECT_EQ(std::vector<uint8_t>(report.begin() + 3, report.begin() + 9),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0xBE, 0xEF}));
  // Sixteen times 0xFF is 4080, or 0x0FF0, stored high byte first. A sum kept in one byte would
  // lose the 0x0F.
  EXPECT_EQ(report[30], 0x0F);
  EXPECT_EQ(report[31], 0xF0);
  for (int i = 25; i < 30; ++i) EXPECT_EQ(report[i], 0) << i;
}

TEST(Packets, CommandReportsCarryOnlyTheirCode) {
  for (uint8_t code : {code::kStart, code::kErase, code::kGetVersion, code::kEnd}) {
    // Comparing the whole report also demands zeros in its last two bytes: unlike data reports,
    // commands carry no checksum.
    EXPECT_EQ(makeCommandReport(code), bytes({0x55, 0x4F, code}));
  }
}

TEST(Packets, CheckReply) {
  struct Case {
    const char* name;
    Report reply;
    Command sent;
    ReplyResult windows;
    ReplyResult mac;
  };
  using R = ReplyResult;
  // The third byte answers the command: a high digit of F accepts and E refuses, and the low digit
  // is 1 for erase, 2 for data, 3 for end and 4 for both start and get version. For erase, data
  // and end, Windows also wants a zero at offset 3, while macOS ignores that byte. A start reply
  // carries version bytes there, so 0x07 is fine in it.
  const Case cases[] = {
      {"start accepted with version bytes", bytes({0x55, 0x49, 0xF4, 0x07}), Command::Start, R::Accepted, R::Accepted},
      {"get version refused", bytes({0x55, 0x49, 0xE4}), Command::GetVersion, R::Refused, R::Refused},
      {"erase accepted", bytes({0x55, 0x49, 0xF1}), Command::Erase, R::Accepted, R::Accepted},
      {"erase accept with 0x07 at offset 3", bytes({0x55, 0x49, 0xF1, 0x07}), Command::Erase, R::Unrecognised, R::Accepted},
      {"data refuse with 0x01 at offset 3", bytes({0x55, 0x49, 0xE2, 0x01}), Command::Data, R::Unrecognised, R::Refused},
      {"end accept with 0x80 at offset 3", bytes({0x55, 0x49, 0xF3, 0x80}), Command::End, R::Unrecognised, R::Accepted},
      {"data refused", bytes({0x55, 0x49, 0xE2}), Command::Data, R::Refused, R::Refused},
      {"all zero", bytes({}), Command::Data, R::Unrecognised, R::Unrecognised},
      {"another command's accept", bytes({0x55, 0x49, 0xF4}), Command::Data, R::Unrecognised, R::Unrecognised},
      {"host header echoed", bytes({0x55, 0x4F, 0xF1}), Command::Erase, R::Unrecognised, R::Unrecognised},
      {"wrong first byte", bytes({0x56, 0x49, 0xF3}), Command::End, R::Unrecognised, R::Unrecognised},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkReply(c.reply, c.sent, Platform::Windows), c.windows) << c.name;
    EXPECT_EQ(checkReply(c.reply, c.sent, Platform::Mac), c.mac) << c.name;
  }
}

TEST(Packets, VersionText) {
  auto sections = [](std::vector<int32_t> lengths) {
    std::vector<BinSection> list;
    for (int32_t length : lengths) {
      BinSection section;
      section.verLen = length;
      list.push_back(section);
    }
    return list;
  };
  Report full = bytes({0x55, 0x49, 0xF4});
  // Each byte names its own offset, from A3 at 3 to BF at 31, so the expected text shows exactly
  // which bytes were read.
  for (int i = 3; i < 32; ++i) full[i] = static_cast<uint8_t>(0xA0 + i);
  struct Case {
    const char* name;
    Report reply;
    std::vector<BinSection> sections;
    const char* windows;
    const char* mac;
  };
  // The positive lengths add up to the number of bytes printed from offset 3, and section borders
  // leave no mark. At most 29 fit, so 28 + 5 + 1000 stops at BF. Lengths -4 and 1 print one byte;
  // adding the -4 in would print none. A zero byte within the length is printed as 00 and does not
  // end the text.
  const Case cases[] = {
      {"two sections of one byte", bytes({0x55, 0x49, 0xF4, 0x01, 0x2B}), sections({1, 1}), "01.2B", "01.2b"},
      {"one section of three", bytes({0x55, 0x49, 0xF4, 0x03, 0x1C, 0x00}), sections({3}), "03.1C.00", "03.1c.00"},
      {"empty sections contribute nothing", bytes({0x55, 0x49, 0xF4, 0x03, 0x1C}), sections({0, 1, 0, 1}), "03.1C", "03.1c"},
      {"every verLen 0", full, sections({0, 0}), "", ""},
      {"no sections", full, sections({}), "", ""},
      {"a negative verLen is skipped", bytes({0x55, 0x49, 0xF4, 0x0A}), sections({-4, 1}), "0A", "0a"},
      {"exactly the 29 payload bytes", full, sections({20, 9}),
       "A3.A4.A5.A6.A7.A8.A9.AA.AB.AC.AD.AE.AF.B0.B1.B2.B3.B4.B5.B6.B7.B8.B9.BA.BB.BC.BD.BE.BF",
       "a3.a4.a5.a6.a7.a8.a9.aa.ab.ac.ad.ae.af.b0.b1.b2.b3.b4.b5.b6.b7.b8.b9.ba.bb.bc.bd.be.bf"},
      {"more than the payload stops at its end", full, sections({28, 5, 1000}),
       "A3.A4.A5.A6.A7.A8.A9.AA.AB.AC.AD.AE.AF.B0.B1.B2.B3.B4.B5.B6.B7.B8.B9.BA.BB.BC.BD.BE.BF",
       "a3.a4.a5.a6.a7.a8.a9.aa.ab.ac.ad.ae.af.b0.b1.b2.b3.b4.b5.b6.b7.b8.b9.ba.bb.bc.bd.be.bf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(versionText(c.reply, c.sections, Platform::Windows), c.windows) << c.name;
    EXPECT_EQ(versionText(c.reply, c.sections, Platform::Mac), c.mac) << c.name;
  }
}

}  // namespace
