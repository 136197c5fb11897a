#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config/UpdaterConfig.h"
#include "core/log/Platform.h"

using Report = std::array<uint8_t, 32>;

enum class Command { Start, Erase, Data, GetVersion, End };

namespace code {
constexpr uint8_t kHostHeader0 = 0x55, kHostHeader1 = 0x4F, kReplyHeader1 = 0x49;
constexpr uint8_t kStart = 0xC4, kErase = 0xC1, kData = 0xC2, kGetVersion = 0xC4, kEnd = 0xC3;
}  // namespace code

uint8_t commandCode(Command command);
uint8_t acceptStatus(Command command);
uint8_t refuseStatus(Command command);

Report makeCommandReport(uint8_t commandCode);
Report makeDataReport(uint32_t mcuAddress, uint16_t blockCounter, const uint8_t block[16]);

enum class ReplyResult { Accepted, Refused, Unrecognised };
ReplyResult checkReply(const Report& reply, Command sent, Platform platform);

// The version bytes of an accept reply to the start or get version code:
// one group of verLen bytes per section, in section order. Never reads past
// the 29 payload bytes.
std::vector<uint8_t> versionBytes(const Report& reply, const std::vector<BinSection>& sections);

// Version bytes as the programs show them: "01.2B" (Windows) or "01.2b"
// (macOS).
std::string versionText(const std::vector<uint8_t>& bytes, Platform platform);

// versionText of versionBytes.
std::string versionText(const Report& reply, const std::vector<BinSection>& sections,
                        Platform platform);
