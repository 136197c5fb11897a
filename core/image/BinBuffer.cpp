/*
 * Holds a block of heap bytes with its signed 32-bit size and moves it between memory and files.
 * Pointer and size change together: Free clears both, and whatever fills the buffer sets the size
 * only after the allocation has succeeded, so a failure shows as an empty buffer. LoadFile and
 * SaveFile open the file and pass the stream to Load and Save. Access by position checks the
 * buffer and the range before touching memory.
 */
#include "core/image/BinBuffer.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "core/image/ByteRange.h"
#include "core/image/FileStream.h"
#include "core/image/Precondition.h"

namespace {

// A failed allocation gives null, which the callers turn into an empty buffer.
uint8_t* allocateBytes(int64_t size) { return new (std::nothrow) uint8_t[static_cast<size_t>(size)]; }

}  // namespace

CBinBuffer::CBinBuffer(int32_t size) {
  if (size <= 0) return;
  // The trailing parentheses zero the bytes; allocateBytes leaves them undefined, since its
  // callers overwrite the whole array.
  m_pBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)]();
  if (m_pBuffer != nullptr) m_iBufferSize = size;
}

CBinBuffer::CBinBuffer(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return;
  m_pBuffer = allocateBytes(size);
  if (m_pBuffer == nullptr) return;
  std::memcpy(m_pBuffer, data, static_cast<size_t>(size));
  m_iBufferSize = size;
}

// An empty source simply gives an empty copy, whereas assignment requires a source that holds
// bytes.
CBinBuffer::CBinBuffer(const CBinBuffer& other) : CBinBuffer(other.m_pBuffer, other.m_iBufferSize) {}

CBinBuffer::~CBinBuffer() { Free(); }

void CBinBuffer::Free() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_iBufferSize = 0;
}

// The self-check has to come before Free, which would otherwise release the very bytes to be
// copied. When the allocation fails the old content is dropped as well, so the target ends up with
// either the full copy or nothing.
CBinBuffer& CBinBuffer::operator=(const CBinBuffer& BinBuffer) {
  UPDATER_REQUIRE(BinBuffer.m_pBuffer != NULL);
  UPDATER_REQUIRE(BinBuffer.m_iBufferSize > 0);
  if (&BinBuffer == this) return *this;
  uint8_t* copy = allocateBytes(BinBuffer.m_iBufferSize);
  Free();
  if (copy == nullptr) return *this;
  std::memcpy(copy, BinBuffer.m_pBuffer, static_cast<size_t>(BinBuffer.m_iBufferSize));
  m_pBuffer = copy;
  m_iBufferSize = BinBuffer.m_iBufferSize;
  return *this;
}

CBinBuffer CBinBuffer::operator+(const CBinBuffer& BinBuffer) const {
  UPDATER_REQUIRE(BinBuffer.m_pBuffer != NULL);
  UPDATER_REQUIRE(BinBuffer.m_iBufferSize > 0);
  CBinBuffer sum;
  // Added in 64 bits because the int32_t sum could overflow: 2000000000 + 200000000 is 2200000000,
  // above the limit of 2147483647, and gives an empty result.
  const int64_t total = static_cast<int64_t>(m_iBufferSize) + BinBuffer.m_iBufferSize;
  // The size is a signed 32-bit count; a longer result cannot be held.
  if (total > std::numeric_limits<int32_t>::max()) return sum;
  sum.m_pBuffer = allocateBytes(total);
  if (sum.m_pBuffer == nullptr) return sum;
  // The left operand may be empty, and then its null pointer must not reach memcpy; the result is
  // just the right operand's bytes.
  if (m_iBufferSize > 0) std::memcpy(sum.m_pBuffer, m_pBuffer, static_cast<size_t>(m_iBufferSize));
  std::memcpy(sum.m_pBuffer + m_iBufferSize, BinBuffer.m_pBuffer,
              static_cast<size_t>(BinBuffer.m_iBufferSize));
  sum.m_iBufferSize = static_cast<int32_t>(total);
  return sum;
}

// An empty buffer equals itself but no other empty buffer, so two failed loads do not compare as
// equal.
bool CBinBuffer::operator==(const CBinBuffer& other) const {
  if (&other == this) return true;
  if (m_pBuffer == nullptr || other.m_pBuffer == nullptr) return false;
  if (m_iBufferSize <= 0 || m_iBufferSize != other.m_iBufferSize) return false;
  return std::memcmp(m_pBuffer, other.m_pBuffer, static_cast<size_t>(m_iBufferSize)) == 0;
}

bool CBinBuffer::operator!=(const CBinBuffer& other) const { return !(*this == other); }

bool CBinBuffer::LoadFile(const std::string& path) {
  // Freed before the file is opened, so a file that cannot be opened also leaves the buffer empty
  // instead of keeping the previous content.
  Free();
  FileHandle file(openFileUtf8(path, "rb"));
  if (!file) return false;
  return Load(file.get());
}

// Reads the whole stream from its beginning, wherever it was positioned, and leaves closing it to
// the caller. The members are set only after a complete read; on every failure the buffer stays
// empty.
bool CBinBuffer::Load(FILE* stream) {
  Free();
  if (!seekStream(stream, 0, SEEK_END)) return false;
  const int64_t size = tellStream(stream);
  if (!seekStream(stream, 0, SEEK_SET)) return false;
  // Sizes are signed 32-bit; a file of 2 GiB or more is refused, not cut.
  if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return false;
  uint8_t* data = allocateBytes(size);
  if (data == nullptr) return false;
  const size_t read = std::fread(data, 1, static_cast<size_t>(size), stream);
  // A short read leaves the tail of the array undefined, error flag or not.
  if (std::ferror(stream) || read != static_cast<size_t>(size)) {
    delete[] data;
    return false;
  }
  m_pBuffer = data;
  m_iBufferSize = static_cast<int32_t>(size);
  return true;
}

bool CBinBuffer::SaveFile(const std::string& path) const {
  // Checked before opening, because mode "wb" would already have cut an existing file to zero
  // length.
  if (m_pBuffer == nullptr || m_iBufferSize <= 0) return false;
  FileHandle file(openFileUtf8(path, "wb"));
  if (!file) return false;
  // The result is kept so that the stream gets closed even when writing failed. release() gives up
  // the handle's ownership, which prevents a second close by its destructor.
  const bool saved = Save(file.get());
  // Closing writes what is still buffered; a failure there loses bytes too.
  return std::fclose(file.release()) == 0 && saved;
}

// An empty buffer writes nothing and still succeeds if the flush does, unlike SaveFile, which
// refuses it.
bool CBinBuffer::Save(FILE* stream) const {
  const size_t size = m_pBuffer != nullptr && m_iBufferSize > 0 ? static_cast<size_t>(m_iBufferSize) : 0;
  const size_t written = size > 0 ? std::fwrite(m_pBuffer, 1, size, stream) : 0;
  // Flushed so that a full disk shows up here rather than after the verdict.
  const bool flushed = std::fflush(stream) == 0;
  return written == size && flushed && !std::ferror(stream);
}

// A position outside the buffer reads as 0, the same as a stored zero byte; a caller that must
// tell them apart can use GetData, which reports failure.
uint8_t CBinBuffer::GetByte(int32_t pos) const {
  if (m_pBuffer == nullptr || !rangeInside(pos, 1, m_iBufferSize)) return 0;
  return m_pBuffer[pos];
}

bool CBinBuffer::SetByte(int32_t pos, uint8_t value) {
  if (m_pBuffer == nullptr || !rangeInside(pos, 1, m_iBufferSize)) return false;
  m_pBuffer[pos] = value;
  return true;
}

bool CBinBuffer::GetData(int32_t offset, uint8_t* dst, int32_t len) const {
  if (m_pBuffer == nullptr || !rangeInside(offset, len, m_iBufferSize)) return false;
  // A length of 0 within range succeeds even with a null dst, but an empty buffer fails for any
  // length.
  if (len > 0) {
    if (dst == nullptr) return false;
    std::memcpy(dst, m_pBuffer + offset, static_cast<size_t>(len));
  }
  return true;
}

// Overwrites bytes in place and does not grow the buffer: a range that does not fit is refused
// whole, with nothing written. src must not overlap the target range, as memcpy does not allow it.
bool CBinBuffer::SetData(int32_t offset, const uint8_t* src, int32_t len) {
  if (m_pBuffer == nullptr || !rangeInside(offset, len, m_iBufferSize)) return false;
  if (len > 0) {
    if (src == nullptr) return false;
    std::memcpy(m_pBuffer + offset, src, static_cast<size_t>(len));
  }
  return true;
}
