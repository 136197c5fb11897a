#pragma once

#include <cstdint>
#include <vector>

#include "core/config/UpdaterConfig.h"
#include "core/image/BinBuffer.h"

// A small two-section image laid out like the shipped ones: each section of
// 0x20 bytes ends in vendor id, product id, one version byte, a spare byte
// and the checksum. All other bytes are zero, so every checksum in the
// expected lines can be worked out by hand: section 0 sums 5A+3C+7C+21+03 =
// 0x0136, section 1 sums 5A+3C+7C+21+1F = 0x0152.
inline UpdaterConfig twoSectionConfig() {
  UpdaterConfig config;
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  config.m_BinSize = 0x40;
  config.m_BinSection = {
      {0x00, 0x20, 0x0000, 0x18, 0x1A, 0x1C, 1, 0x1E},
      {0x20, 0x20, 0x8000, 0x38, 0x3A, 0x3C, 1, 0x3E},
  };
  return config;
}

inline void putBigEndian16(std::vector<uint8_t>& image, int32_t pos, unsigned value) {
  image[static_cast<size_t>(pos)] = static_cast<uint8_t>(value >> 8);
  image[static_cast<size_t>(pos) + 1] = static_cast<uint8_t>(value);
}

// Stores the correct checksum of `section`, computed independently of the
// code under test.
inline void seal(std::vector<uint8_t>& image, const BinSection& section) {
  unsigned sum = 0;
  for (int32_t i = 0; i < section.size - 2; ++i) sum += image[static_cast<size_t>(section.binStartAddr + i)];
  putBigEndian16(image, section.checksumAddr, sum & 0xFFFF);
}

// A verifying image for twoSectionConfig(), version bytes 03 and 1F.
inline std::vector<uint8_t> twoSectionImage(const UpdaterConfig& config) {
  std::vector<uint8_t> image(config.m_BinSize, 0x00);
  const uint8_t versions[] = {0x03, 0x1F};
  for (size_t i = 0; i < config.m_BinSection.size(); ++i) {
    const BinSection& section = config.m_BinSection[i];
    putBigEndian16(image, section.vidAddr, config.m_iVID);
    putBigEndian16(image, section.pidAddr, config.m_iPID);
    image[static_cast<size_t>(section.verAddr)] = versions[i % 2];
    seal(image, section);
  }
  return image;
}

inline CBinBuffer bufferOf(const std::vector<uint8_t>& bytes) {
  return CBinBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline std::vector<uint8_t> bytesOf(const CBinBuffer& buffer) {
  if (buffer.m_pBuffer == nullptr) return {};
  return std::vector<uint8_t>(buffer.m_pBuffer, buffer.m_pBuffer + buffer.m_iBufferSize);
}

inline bool isEmpty(const CBinBuffer& buffer) {
  return buffer.m_pBuffer == nullptr && buffer.m_iBufferSize == 0;
}
