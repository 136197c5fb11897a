/*
 * Covers moving a CBinBuffer to and from files, by path and through an open FILE. Real files in a
 * temporary directory serve the ordinary cases, and under glibc a scripted stream supplies short
 * reads, errors and huge sizes. A failed load has to leave the buffer empty, so the failure cases
 * start from a filled one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image/BinBuffer.h"
#include "tests/image/ImageFixture.h"
#include "tests/image/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kImage = {0x10, 0x20, 0x30, 0x40, 0x50};

TEST(BinBufferFileTest, LoadFileReadsTheWholeFile) {
  TempDir dir;
  CBinBuffer buffer;
  ASSERT_TRUE(buffer.LoadFile(dir.write("image.bin", kImage)));
  EXPECT_EQ(bytesOf(buffer), kImage);
}

TEST(BinBufferFileTest, UnloadableFilesFailAndLeaveTheBufferEmpty) {
  TempDir dir;
  const std::string good = dir.write("good.bin", kImage);
  // The embedded NUL case starts with the path of a loadable file. Code that cut the string at the
  // NUL would open good.bin and wrongly succeed.
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing file", dir.path("missing.bin")},
      {"empty file", dir.write("empty.bin", {})},
      {"directory", dir.makeDirectory("folder.bin")},
      {"embedded NUL", good + std::string(1, '\0') + ".old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBinBuffer buffer(kImage.data(), 5);
    EXPECT_FALSE(buffer.LoadFile(c.path));
    EXPECT_TRUE(isEmpty(buffer));
  }
}

TEST(BinBufferFileTest, LoadReadsFromTheStartWhereverTheStreamStands) {
  TempDir dir;
  FILE* file = std::fopen(dir.write("image.bin", kImage).c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Moves three bytes in; a load that began at the current position would return only 0x40 and
  // 0x50.
  std::fseek(file, 3, SEEK_SET);
  CBinBuffer buffer(Bytes{9, 9}.data(), 2);
  EXPECT_TRUE(buffer.Load(file));
  std::fclose(file);
  EXPECT_EQ(bytesOf(buffer), kImage);
}

TEST(BinBufferFileTest, SaveFileWritesEveryByteAndReplacesAnOldFile) {
  TempDir dir;
  // The old file has 64 bytes and the new content 5, so missing truncation would show as a tail of
  // 0xAA after reloading.
  const std::string path = dir.write("out.bin", Bytes(64, 0xAA));
  const CBinBuffer buffer(kImage.data(), 5);
  ASSERT_TRUE(buffer.SaveFile(path));
  CBinBuffer reloaded;
  ASSERT_TRUE(reloaded.LoadFile(path));
  EXPECT_EQ(bytesOf(reloaded), kImage);
}

TEST(BinBufferFileTest, PathsAreUtf8) {
  TempDir dir;
  const std::string path = dir.path("\xE5\x9B\xBA\xE4\xBB\xB6-\xC3\xA9.bin");  // 固件-é.bin
  const CBinBuffer buffer(kImage.data(), 5);
  ASSERT_TRUE(buffer.SaveFile(path));
  CBinBuffer reloaded;
  ASSERT_TRUE(reloaded.LoadFile(path));
  EXPECT_EQ(bytesOf(reloaded), kImage);
}

TEST(BinBufferFileTest, SaveFileOfAnEmptyBufferFailsWithoutCreatingAFile) {
  TempDir dir;
  const std::string path = dir.path("never.bin");
  EXPECT_FALSE(CBinBuffer().SaveFile(path));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(BinBufferFileTest, SaveFileReportsFilesThatCannotBeWritten) {
  TempDir dir;
  const CBinBuffer buffer(kImage.data(), 5);
  EXPECT_FALSE(buffer.SaveFile(dir.path("no-such-folder/out.bin")));
  // A full device accepts the bytes into the stream's buffer and refuses
  // them only when they are flushed.
#if !defined(_WIN32)
  EXPECT_FALSE(buffer.SaveFile("/dev/full"));
#endif
}

#if defined(__GLIBC__)

// A stream whose size, delivered bytes and failures are set by the test, to
// reach the read outcomes that a plain file does not produce on demand.
struct FakeStream {
  int64_t size = 0;       // what seeking to the end reports
  int64_t delivered = 0;  // bytes the reads hand out before end of file
  bool readFails = false;
  bool seekFails = false;
  int64_t position = 0;

  // Follows the cookie read contract: -1 for an error, 0 for end of file, otherwise the number of
  // bytes stored. Each byte is the low part of its position, so the content can be checked by
  // offset.
  static ssize_t read(void* cookie, char* out, size_t wanted) {
    auto* self = static_cast<FakeStream*>(cookie);
    if (self->readFails) return -1;
    // Counts from delivered and not from size, so a stream can announce 100 bytes and end after
    // 60.
    const int64_t left = self->delivered - self->position;
    const size_t count = left <= 0 ? 0 : std::min<size_t>(wanted, static_cast<size_t>(left));
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>((self->position + i) & 0xFF);
    self->position += static_cast<int64_t>(count);
    return static_cast<ssize_t>(count);
  }
  // The offset is both input and output: it arrives relative to whence and must leave as the
  // resulting absolute position.
  static int seek(void* cookie, off64_t* offset, int whence) {
    auto* self = static_cast<FakeStream*>(cookie);
    if (self->seekFails) return -1;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->position : self->size;
    self->position = base + *offset;
    *offset = self->position;
    return 0;
  }

  // The FILE keeps a pointer to this object, which therefore has to outlive it and stay in place
  // until fclose.
  FILE* open() { return fopencookie(this, "rb", {&FakeStream::read, nullptr, &FakeStream::seek, nullptr}); }
};

TEST(BinBufferFileTest, LoadAcceptsOnlyAWholeReadOfASizeThatFits) {
  struct Case {
    const char* name;
    FakeStream stream;
    bool loaded;
  } cases[] = {
      {"whole read", {100, 100, false, false}, true},
      {"short read without error flag", {100, 60, false, false}, false},
      {"read error", {100, 100, true, false}, false},
      {"stream that cannot seek", {100, 100, false, true}, false},
      {"2^31 bytes", {int64_t{1} << 31, 0, false, false}, false},
      {"2^32 + 5 bytes", {(int64_t{1} << 32) + 5, 0, false, false}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* file = c.stream.open();
    ASSERT_NE(file, nullptr);
    CBinBuffer buffer(kImage.data(), 5);
    EXPECT_EQ(buffer.Load(file), c.loaded);
    std::fclose(file);
    if (c.loaded) {
      ASSERT_EQ(buffer.m_iBufferSize, 100);
      EXPECT_EQ(buffer.GetByte(0), 0);
      EXPECT_EQ(buffer.GetByte(99), 99);
    } else {
      EXPECT_TRUE(isEmpty(buffer));
    }
  }
}

#endif

}  // namespace
