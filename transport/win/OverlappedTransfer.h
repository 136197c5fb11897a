#pragma once

#include <windows.h>

#include "transport/win/WinHandle.h"

// One direction of overlapped I/O on a handle: the OVERLAPPED record, its
// event and the transfer buffer, used again for every transfer. A transfer
// still pending when its wait ends is cancelled and retired before run()
// returns: the driver keeps a pending transfer alive, and its late
// completion would otherwise write into the buffer after the caller has
// moved on, and signal the event that the next transfer waits for.
class COverlappedTransfer {
 public:
  enum class Direction { Read, Write };

  // A report with its report-ID byte in front.
  static constexpr DWORD kSize = 33;

  explicit COverlappedTransfer(Direction direction);

  COverlappedTransfer(const COverlappedTransfer&) = delete;
  COverlappedTransfer& operator=(const COverlappedTransfer&) = delete;

  // The bytes that a write sends and that a read fills; kSize of them.
  unsigned char* buffer() { return m_buffer; }
  const unsigned char* buffer() const { return m_buffer; }

  // Moves the whole buffer through handle, which must be open for
  // overlapped I/O (or invalid), and waits at most timeoutMs for the
  // completion. Returns true only when the transfer completed without an
  // error. A transfer the system refuses at once is reported like one that
  // never completes, when the time-out has run out. When run() returns,
  // nothing is in flight on this record any more.
  bool run(HANDLE handle, DWORD timeoutMs);

  enum class Outcome { Completed, NotCompleted, Refused };
  // As run(), but a transfer the system refuses at once (an invalid handle,
  // a device that has gone) is Refused at once, without the wait. A
  // transfer that completes while it is being cancelled counts as
  // Completed.
  Outcome attempt(HANDLE handle, DWORD timeoutMs);

 private:
  bool start(HANDLE handle);

  Direction m_direction;
  CWinHandle m_hEvent;
  OVERLAPPED m_overlapped{};
  unsigned char m_buffer[kSize]{};
};
