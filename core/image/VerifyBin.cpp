/*
 * Checks an image against the configuration and stops at the first mismatch, logging one error
 * line for it. The size comes first, then each section in order: vendor id, product id, checksum
 * and version range. Every position taken from the configuration is tested against the image
 * length before the bytes there are read. Version bytes are gathered along the way and logged only
 * in debug mode, once all sections have passed.
 */
#include "core/image/VerifyBin.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/TextUtil.h"
#include "core/image/ByteRange.h"

namespace {

// Reads pos and pos + 1 unchecked, so callers first pass the address through fieldInside with
// width 2. Bytes 12 34 give 0x1234.
unsigned readBigEndian16(const uint8_t* image, int32_t pos) {
  return (static_cast<unsigned>(image[pos]) << 8) | image[pos + 1];
}

// Wrapping at 32 bits does no harm, since callers keep only the low 16 bits. A count of 0 or less
// gives 0.
uint32_t sumBytes(const uint8_t* bytes, int32_t count) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

std::string versionText(const std::vector<uint8_t>& bytes, Platform platform) {
  const bool windows = platform == Platform::Windows;
  return hexText(bytes.data(), bytes.size(), windows, windows ? '.' : '-');
}

// The configuration may name any position, while the size check only pins
// the image length; each field is therefore checked against the image right
// before it is read.
bool fieldInside(int32_t addr, int32_t width, int32_t imageSize, int section, const char* field,
                 IMessageLog& log) {
  if (rangeInside(addr, width, imageSize)) return true;
  log.showLog(formatText("Error : Section %d %s 0x%06x is outside the bin file", section, field,
                         static_cast<unsigned>(addr)));
  return false;
}

// A file may be 4 GiB or longer; its size is then written in full rather
// than cut to 32 bits.
void logSizeError(int64_t fileSize, const UpdaterConfig& config, IMessageLog& log) {
  const uint64_t size = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
  const unsigned high = static_cast<unsigned>(size >> 32);
  const unsigned low = static_cast<unsigned>(size);
  // A size of 0x100000200 splits into high 1 and low 0x200; padding the low half to eight digits
  // keeps the zeros between them, giving 0x100000200.
  const std::string sizeText = high ? formatText("0x%x%08x", high, low) : formatText("0x%06x", low);
  log.showLog(formatText("Error : Bin size error, requeset 0x%06x, bin file is %s",
                         static_cast<unsigned>(config.m_BinSize), sizeText.c_str()));
}

}  // namespace

bool verifyBinSize(int64_t fileSize, const UpdaterConfig& config, IMessageLog& log) {
  if (fileSize == static_cast<int64_t>(config.m_BinSize)) return true;
  log.showLog("Verify bin file");
  logSizeError(fileSize, config, log);
  return false;
}

bool verifyBin(const CBinBuffer& image, const UpdaterConfig& config, bool debug, Platform platform,
               IMessageLog& log) {
  log.showLog("Verify bin file");
  const int32_t imageSize = image.m_iBufferSize;
  // Both sides are widened to 64 bits, so the comparison neither cuts a value nor changes its
  // sign.
  if (static_cast<int64_t>(imageSize) != static_cast<int64_t>(config.m_BinSize)) {
    logSizeError(imageSize, config, log);
    return false;
  }

  // Null for an empty image, yet not dereferenced then: a two-byte field cannot fit into length 0,
  // so fieldInside refuses the first section. Without sections the size alone decides.
  const uint8_t* bytes = image.m_pBuffer;
  std::vector<uint8_t> version;
  for (size_t index = 0; index < config.m_BinSection.size(); ++index) {
    const BinSection& section = config.m_BinSection[index];
    const int number = static_cast<int>(index);

    if (!fieldInside(section.vidAddr, 2, imageSize, number, "vidAddr", log)) return false;
    const unsigned vid = readBigEndian16(bytes, section.vidAddr);
    // The value read has 16 bits, so a wider configured id can never match.
    if (vid != config.m_iVID) {
      log.showLog(formatText("Error : Device vid error, requeset 0x%04x, bin file is 0x%04x",
                             static_cast<unsigned>(config.m_iVID), vid));
      return false;
    }

    if (!fieldInside(section.pidAddr, 2, imageSize, number, "pidAddr", log)) return false;
    const unsigned pid = readBigEndian16(bytes, section.pidAddr);
    if (pid != config.m_iPID) {
      log.showLog(formatText("Error : Device PID error, requeset 0x%04x, bin file is 0x%04x",
                             static_cast<unsigned>(config.m_iPID), pid));
      return false;
    }

    if (!fieldInside(section.checksumAddr, 2, imageSize, number, "checksumAddr", log)) return false;
    // The last two bytes counted by the size stay out of the sum: a size of 0x100 sums 0xFE bytes.
    // With 2 or less nothing is summed, binStartAddr is not checked, and the stored checksum must
    // be 0.
    const int32_t summed = section.size > 2 ? section.size - 2 : 0;
    if (summed > 0 && !rangeInside(section.binStartAddr, summed, imageSize)) {
      log.showLog(formatText("Error : Section %d binStartAddr 0x%06x size 0x%06x is outside the bin file",
                             number, static_cast<unsigned>(section.binStartAddr),
                             static_cast<unsigned>(section.size)));
      return false;
    }
    const unsigned stored = readBigEndian16(bytes, section.checksumAddr);
    // Only the low 16 bits count, so a sum of 0x12345 matches a stored 0x2345.
    const unsigned computed = summed > 0 ? sumBytes(bytes + section.binStartAddr, summed) & 0xFFFFu : 0;
    if (stored != computed) {
      log.showLog(formatText("Error : Section %d Checksum error, requeset 0x%04x, bin file is 0x%04x",
                             number, stored, computed));
      return false;
    }

    // Checked with debug off as well, so a version range outside the image fails verification even
    // when the version would not be logged. A verLen of 0 or less adds nothing.
    if (section.verLen > 0) {
      if (!rangeInside(section.verAddr, section.verLen, imageSize)) {
        log.showLog(formatText("Error : Section %d verAddr 0x%06x verLen %d is outside the bin file",
                               number, static_cast<unsigned>(section.verAddr), section.verLen));
        return false;
      }
      version.insert(version.end(), bytes + section.verAddr, bytes + section.verAddr + section.verLen);
    }
  }

  if (debug) log.showLog("Bin version : " + versionText(version, platform));
  log.showLog("Bin verify passed");
  return true;
}

std::vector<uint8_t> imageVersionBytes(const CBinBuffer& image, const UpdaterConfig& config) {
  std::vector<uint8_t> version;
  for (const BinSection& section : config.m_BinSection) {
    if (section.verLen <= 0 || image.m_pBuffer == nullptr) continue;
    // The image need not have been verified, so each range is tested against the buffer's real
    // length. A skipped group leaves no gap, which makes the result shorter than the configured
    // total.
    if (!rangeInside(section.verAddr, section.verLen, image.m_iBufferSize)) continue;
    const uint8_t* from = image.m_pBuffer + section.verAddr;
    version.insert(version.end(), from, from + section.verLen);
  }
  return version;
}
