#pragma once

#include <windows.h>

// Owns one kernel handle and closes it when dropped. Windows marks "no
// handle" with NULL for events and with INVALID_HANDLE_VALUE for files;
// both count as empty here, and an empty owner hands out
// INVALID_HANDLE_VALUE so that I/O on it fails at once.
class CWinHandle {
 public:
  CWinHandle() = default;
  explicit CWinHandle(HANDLE handle) : m_hHandle(handle) {}
  ~CWinHandle() { reset(); }

  CWinHandle(const CWinHandle&) = delete;
  CWinHandle& operator=(const CWinHandle&) = delete;
  CWinHandle(CWinHandle&& other) noexcept : m_hHandle(other.release()) {}
  CWinHandle& operator=(CWinHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  bool valid() const { return m_hHandle != nullptr && m_hHandle != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return valid() ? m_hHandle : INVALID_HANDLE_VALUE; }

  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE handle = m_hHandle;
    m_hHandle = INVALID_HANDLE_VALUE;
    return handle;
  }

  // Closes the owned handle, if any, and takes handle instead.
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(m_hHandle);
    m_hHandle = handle;
  }

 private:
  HANDLE m_hHandle = INVALID_HANDLE_VALUE;
};
