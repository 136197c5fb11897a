// Writes the seed inputs of fuzz_verify and fuzz_update: a small made image
// that passes verification, in the layouts those targets read.
// Usage: make_seeds VERIFY_DIR UPDATE_DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzInput.h"

namespace {

struct Section {
  uint16_t start, size, vid, pid, ver;
  uint8_t verLen;
  uint16_t checksum;
  uint32_t mcu;
};

const Section kSections[] = {
    {0, 256, 240, 242, 244, 1, 254, 0x0000},
    {256, 256, 496, 498, 501, 1, 510, 0x4000},
};

std::vector<uint8_t> madeImage() {
  std::vector<uint8_t> image(512);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t version = 0x03;
  for (const Section& s : kSections) {
    image[s.vid] = 0x5A;
    image[s.vid + 1] = 0x3C;
    image[s.pid] = 0x7C;
    image[s.pid + 1] = 0x21;
    image[s.ver] = version++;
    uint32_t sum = 0;
    for (int i = 0; i < s.size - 2; ++i) sum += image[s.start + i];
    image[s.checksum] = static_cast<uint8_t>(sum >> 8);
    image[s.checksum + 1] = static_cast<uint8_t>(sum);
  }
  return image;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds VERIFY_DIR UPDATE_DIR\n");
    return 2;
  }
  const std::vector<uint8_t> image = madeImage();

  FuzzOutput verify;
  verify.u16(0x5A3C);
  verify.u16(0x7C21);
  verify.u8(1);  // range8(1, 3) reads 1 as 2 sections
  for (const Section& s : kSections) {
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
    ok = write(std::string(argv[2]) + "/seed-all-accept-" + (platform ? "mac" : "win"), update.out) && ok;
  }
  return ok ? 0 : 1;
}
