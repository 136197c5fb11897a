#include "core/protocol/Packets.h"

#include <cstring>

#include "core/config/TextUtil.h"

uint8_t commandCode(Command command) {
  switch (command) {
    case Command::Start: return code::kStart;
    case Command::Erase: return code::kErase;
    case Command::Data: return code::kData;
    case Command::GetVersion: return code::kGetVersion;
    case Command::End: return code::kEnd;
  }
  return 0;
}

uint8_t acceptStatus(Command command) {
  switch (command) {
    case Command::Start:
    case Command::GetVersion: return 0xF4;
    case Command::Erase: return 0xF1;
    case Command::Data: return 0xF2;
    case Command::End: return 0xF3;
  }
  return 0;
}

uint8_t refuseStatus(Command command) {
  switch (command) {
    case Command::Start:
    case Command::GetVersion: return 0xE4;
    case Command::Erase: return 0xE1;
    case Command::Data: return 0xE2;
    case Command::End: return 0xE3;
  }
  return 0;
}

Report makeCommandReport(uint8_t commandCode) {
  Report report{};
  report[0] = code::kHostHeader0;
  report[1] = code::kHostHeader1;
  report[2] = commandCode;
  return report;
}

Report makeDataReport(uint32_t mcuAddress, uint16_t blockCounter, const uint8_t block[16]) {
  Report report = makeCommandReport(code::kData);
  report[3] = static_cast<uint8_t>(mcuAddress >> 24);
  report[4] = static_cast<uint8_t>(mcuAddress >> 16);
  report[5] = static_cast<uint8_t>(mcuAddress >> 8);
  report[6] = static_cast<uint8_t>(mcuAddress);
  report[7] = static_cast<uint8_t>(blockCounter >> 8);
  report[8] = static_cast<uint8_t>(blockCounter);
  unsigned checksum = 0;  // at most 16 * 255, so it never wraps
  for (int i = 0; i < 16; ++i) {
    report[9 + i] = block[i];
    checksum += block[i];
  }
  report[30] = static_cast<uint8_t>(checksum >> 8);
  report[31] = static_cast<uint8_t>(checksum);
  return report;
}

ReplyResult checkReply(const Report& reply, Command sent, Platform platform) {
  // Windows also insists on a zero after the status for the commands whose
  // reply carries no version bytes.
  const bool fourBytes = platform == Platform::Windows &&
                         (sent == Command::Erase || sent == Command::Data || sent == Command::End);
  const auto matches = [&](uint8_t status) {
    return reply[0] == code::kHostHeader0 && reply[1] == code::kReplyHeader1 && reply[2] == status &&
           (!fourBytes || reply[3] == 0x00);
  };
  if (matches(refuseStatus(sent))) return ReplyResult::Refused;
  if (matches(acceptStatus(sent))) return ReplyResult::Accepted;
  return ReplyResult::Unrecognised;
}

std::vector<uint8_t> versionBytes(const Report& reply, const std::vector<BinSection>& sections) {
  std::vector<uint8_t> bytes;
  size_t at = 3;
  for (const BinSection& section : sections) {
    for (int32_t i = 0; i < section.verLen && at < reply.size(); ++i, ++at) bytes.push_back(reply[at]);
  }
  return bytes;
}

std::string versionText(const std::vector<uint8_t>& bytes, Platform platform) {
  return hexText(bytes.data(), bytes.size(), platform == Platform::Windows, '.');
}

std::string versionText(const Report& reply, const std::vector<BinSection>& sections,
                        Platform platform) {
  return versionText(versionBytes(reply, sections), platform);
}
