/*
 * Builds an image in a private buffer in three passes: a fill pattern, then ids and version bytes,
 * then checksums. The configured layout is checked before anything is allocated, so the later
 * writes stay in range. The finished buffer goes through verifyBin, and only a pass assigns it to
 * the caller's image, which a failure therefore leaves untouched.
 */
#include "core/image/ImageMaker.h"

#include <cstdio>
#include <limits>

#include "core/image/VerifyBin.h"
#include "core/log/MessageLog.h"

namespace {

class DiscardLog : public IMessageLog {
 public:
  void showLog(const std::string&) override {}
};

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A range of `length` bytes at `offset` lies inside an image of `size` bytes.
bool inside(int64_t offset, int64_t length, int64_t size) {
  return offset >= 0 && length >= 0 && offset + length <= size;
}

void putBigEndian16(CBinBuffer& image, int32_t offset, uint32_t value) {
  image.SetByte(offset, static_cast<uint8_t>(value >> 8));
  image.SetByte(offset + 1, static_cast<uint8_t>(value));
}

bool checkLayout(const UpdaterConfig& config, std::string& error) {
  const int64_t size = config.m_BinSize;
  if (size <= 0 || size > std::numeric_limits<int32_t>::max()) {
    error = "the configured image size " + hex(config.m_BinSize) + " cannot be made";
    return false;
  }
  if (config.m_iVID > 0xFFFF || config.m_iPID > 0xFFFF) {
    error = "the configured ids " + hex(config.m_iVID) + ":" + hex(config.m_iPID) +
            " do not fit the 16-bit id fields of an image";
    return false;
  }
  for (size_t i = 0; i < config.m_BinSection.size(); ++i) {
    const BinSection& s = config.m_BinSection[i];
    // The section size counts two bytes that the checksum leaves out, so a size of 0x100 needs
    // 0xFE bytes from binStartAddr. A size of 2 or less needs none, but its start must still lie
    // within 0 to the image size.
    const bool fits = inside(s.vidAddr, 2, size) && inside(s.pidAddr, 2, size) &&
                      inside(s.checksumAddr, 2, size) &&
                      inside(s.verAddr, s.verLen > 0 ? s.verLen : 0, size) &&
                      inside(s.binStartAddr, s.size > 2 ? s.size - 2 : 0, size);
    if (!fits) {
      error = "section " + std::to_string(i) + " of the configuration lies outside the image";
      return false;
    }
  }
  return true;
}

}  // namespace

int versionByteCount(const UpdaterConfig& config) {
  int count = 0;
  for (const BinSection& s : config.m_BinSection) count += s.verLen > 0 ? s.verLen : 0;
  return count;
}

bool makeImage(const UpdaterConfig& config, const std::vector<uint8_t>& version, CBinBuffer& image,
               std::string& error) {
  if (!checkLayout(config, error)) return false;
  const int wanted = versionByteCount(config);
  if (!version.empty() && static_cast<int>(version.size()) != wanted) {
    error = "the configuration has " + std::to_string(wanted) + " version bytes, --image-version gave " +
            std::to_string(version.size());
    return false;
  }

  const int32_t size = static_cast<int32_t>(config.m_BinSize);
  CBinBuffer made(size);
  for (int32_t offset = 0; offset < size; ++offset) {
    // Offset 0x1232 is byte 2 of block 0x1230, so the shift is 8 and the value 0x12. Offset 0x1234
    // is byte 4, past the address, and gets 0xA5.
    const int inBlock = offset % 16;
    const uint32_t blockStart = static_cast<uint32_t>(offset - inBlock);
    const uint8_t value = inBlock < 4 ? static_cast<uint8_t>(blockStart >> (8 * (3 - inBlock)))
                                      : (inBlock % 2 == 0 ? 0xA5 : 0x5A);
    made.SetByte(offset, value);
  }

  // Runs on across sections: with verLen 2 and then 3, the second section takes version[2] to
  // version[4].
  size_t versionIndex = 0;
  for (const BinSection& s : config.m_BinSection) {
    putBigEndian16(made, s.vidAddr, config.m_iVID);
    putBigEndian16(made, s.pidAddr, config.m_iPID);
    for (int32_t k = 0; k < s.verLen; ++k, ++versionIndex) {
      made.SetByte(s.verAddr + k, version.empty() ? 0x01 : version[versionIndex]);
    }
  }
  // A separate loop, because a summed range may cover ids or version bytes of a later section,
  // which must be written by then. A size of 2 or less sums nothing and stores 0, as verifyBin
  // expects.
  for (const BinSection& s : config.m_BinSection) {
    uint32_t sum = 0;
    for (int32_t k = 0; k < s.size - 2; ++k) sum += made.GetByte(s.binStartAddr + k);
    putBigEndian16(made, s.checksumAddr, sum & 0xFFFF);
  }

  // The verifier has the last word: overlapping sections can spoil a field
  // or checksum written before them.
  DiscardLog discard;
  // The platform only affects the version text, which is not logged with debug off, so it has no
  // influence on the verdict.
  if (!verifyBin(made, config, false, Platform::Windows, discard)) {
    error = "the sections of the configuration overlap; no image can pass verification";
    return false;
  }
  image = made;
  return true;
}
