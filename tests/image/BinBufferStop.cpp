// The precondition stops of CBinBuffer where no test can watch a second
// process die (WebAssembly): each case is one run of this program, which
// must stop at the violated precondition, naming it, before it can say
// "not stopped". The cases are those of BinBufferDeathTest.cpp.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/image/BinBuffer.h"

int main(int argc, char** argv) {
  const uint8_t three[] = {0x01, 0x02, 0x03};
  uint8_t storage[1] = {0};
  CBinBuffer left(three, 3);
  CBinBuffer broken;
  const char* which = argc > 1 ? argv[1] : "";
  if (std::strncmp(which, "size", 4) == 0) {
    broken.m_pBuffer = storage;
    broken.m_iBufferSize = std::strstr(which, "-1") != nullptr ? -1 : 0;
  }
  if (std::strcmp(which, "assign-empty") == 0) {
    left = broken;
  } else if (std::strcmp(which, "append-empty") == 0) {
    (void)(left + broken);
  } else if (std::strcmp(which, "assign-to-temporary") == 0) {
    CBinBuffer() = broken;
  } else if (std::strncmp(which, "size", 4) == 0 && std::strstr(which, "assign") != nullptr) {
    left = broken;
  } else if (std::strncmp(which, "size", 4) == 0 && std::strstr(which, "append") != nullptr) {
    (void)(left + broken);
  } else {
    std::fprintf(stderr, "unknown case '%s'\n", which);
    return 2;
  }
  // Whatever the size cases pointed at is not the buffer's to free.
  broken.m_pBuffer = nullptr;
  broken.m_iBufferSize = 0;
  std::printf("not stopped\n");
  return 0;
}
