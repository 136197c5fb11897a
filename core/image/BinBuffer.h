#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The firmware image in memory: an owned byte array and its length.
// Invariant: m_pBuffer is null exactly when m_iBufferSize is 0 (empty).
// Verification and the update read the two fields in place.
class CBinBuffer {
 public:
  uint8_t* m_pBuffer = nullptr;
  int32_t m_iBufferSize = 0;

  CBinBuffer() = default;
  explicit CBinBuffer(int32_t size);                // size zero bytes, or empty
  CBinBuffer(const uint8_t* data, int32_t size);    // a copy, or empty
  CBinBuffer(const CBinBuffer& other);
  virtual ~CBinBuffer();

  void Free();

  // Both stop the program with the failed expression when the right operand
  // is empty ("BinBuffer.m_pBuffer != NULL", "BinBuffer.m_iBufferSize > 0").
  CBinBuffer& operator=(const CBinBuffer& BinBuffer);
  CBinBuffer operator+(const CBinBuffer& BinBuffer) const;

  bool operator==(const CBinBuffer& other) const;
  bool operator!=(const CBinBuffer& other) const;

  // path is UTF-8 (converted to UTF-16 for the wide fopen on Windows).
  bool LoadFile(const std::string& path);
  bool Load(FILE* stream);
  bool SaveFile(const std::string& path) const;
  bool Save(FILE* stream) const;

  uint8_t GetByte(int32_t pos) const;
  bool SetByte(int32_t pos, uint8_t value);
  bool GetData(int32_t offset, uint8_t* dst, int32_t len) const;
  bool SetData(int32_t offset, const uint8_t* src, int32_t len);
};

// Opens a file by its UTF-8 path with the given stdio mode (wide fopen on
// Windows). Returns null when it cannot be opened.
FILE* openFileUtf8(const std::string& path, const char* mode);
