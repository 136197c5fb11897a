// Writes the seed inputs of fuzz_verify and fuzz_update: a small made image
// that passes verification, in the layouts those targets read.
// Usage: make_seeds VERIFY_DIR UPDATE_DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/image/ImageMaker.h"
#include "fuzz/FuzzInput.h"

namespace {

struct Section {
  uint16_t start, size, vid, pid, ver;
  uint8_t verLen;
  uint16_t checksum;
  uint32_t mcu;
};

// Positions count from the start of the image: the second section covers bytes 256 to 511 and has
// its vid at 496. The two sections fill the 512 bytes of m_BinSize exactly, and the reductions
// fuzz_update applies, start % 512 and size % 301, leave these values unchanged.
const Section kSections[] = {
    {0, 256, 240, 242, 244, 1, 254, 0x0000},
    {256, 256, 496, 498, 501, 1, 510, 0x4000},
};

std::vector<uint8_t> madeImage() {
  UpdaterConfig config;
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  config.m_BinSize = 512;
  for (const Section& s : kSections) {
    config.m_BinSection.push_back({s.start, s.size, static_cast<int32_t>(s.mcu), s.vid, s.pid, s.ver, s.verLen,
                                   s.checksum});
  }
  CBinBuffer image;
  std::string error;
  // Two version bytes, one for each section's verLen of 1.
  if (!makeImage(config, {0x03, 0x04}, image, error)) {
    std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
    // An empty vector is the failure signal, which main turns into exit code 1.
    return {};
  }
  return std::vector<uint8_t>(image.m_pBuffer, image.m_pBuffer + image.m_iBufferSize);
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may reach
  // the file only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds VERIFY_DIR UPDATE_DIR\n");
    return 2;
  }
  const std::vector<uint8_t> image = madeImage();
  if (image.empty()) return 1;

  FuzzOutput verify;
  verify.u16(0x5A3C);
  verify.u16(0x7C21);
  verify.u8(1);  // range8(1, 3) reads 1 as 2 sections
  for (const Section& s : kSections) {
    // fuzz_verify reads the fields in this order, so mcu goes third although Section holds it
    // last.
    for (uint32_t field : {uint32_t{s.start}, uint32_t{s.size}, s.mcu, uint32_t{s.vid},
                           uint32_t{s.pid}, uint32_t{s.ver}, uint32_t{s.verLen},
                           uint32_t{s.checksum}}) {
      verify.u32(field);
    }
  }
  verify.u8(1);  // the size matches
  verify.bytes(image);

  bool ok = write(std::string(argv[1]) + "/seed-made-image", verify.out);
  for (uint8_t platform : {0, 1}) {
    FuzzOutput update;
    update.u8(platform);
    update.u8(64);   // blockCount
    update.u8(1);    // 3 attempts
    update.u16(static_cast<uint16_t>(image.size() - 1));  // 1 + 511 % 1024
    update.u8(1);    // 2 sections
    for (const Section& s : kSections) {
      update.u16(s.start);
      update.u16(s.size);
      update.u32(s.mcu);
      update.u8(s.verLen);
    }
    update.bytes(image);  // the device's script is empty: it accepts everything
    // write stands before ok, so a seed that failed earlier does not keep this one from being
    // written.
    ok = write(std::string(argv[2]) + "/seed-all-accept-" + (platform ? "mac" : "win"), update.out) && ok;
  }
  return ok ? 0 : 1;
}
