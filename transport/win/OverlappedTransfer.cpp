#include "transport/win/OverlappedTransfer.h"

COverlappedTransfer::COverlappedTransfer(Direction direction)
    // Auto-reset: a wait consumes the completion it saw.
    : m_direction(direction), m_hEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

bool COverlappedTransfer::start(HANDLE handle) {
  // Offsets stay 0; the HID driver ignores them.
  m_overlapped = OVERLAPPED{};
  m_overlapped.hEvent = m_hEvent.get();
  BOOL done = m_direction == Direction::Read
                  ? ReadFile(handle, m_buffer, kSize, nullptr, &m_overlapped)
                  : WriteFile(handle, m_buffer, kSize, nullptr, &m_overlapped);
  return done || GetLastError() == ERROR_IO_PENDING;
}

bool COverlappedTransfer::run(HANDLE handle, DWORD timeoutMs) {
  const Outcome outcome = attempt(handle, timeoutMs);
  if (outcome == Outcome::Refused && m_hEvent.valid()) WaitForSingleObject(m_hEvent.get(), timeoutMs);
  return outcome == Outcome::Completed;
}

COverlappedTransfer::Outcome COverlappedTransfer::attempt(HANDLE handle, DWORD timeoutMs) {
  if (!m_hEvent.valid()) return Outcome::Refused;
  // A transfer that completed just after an earlier wait gave up may have
  // left the event signalled.
  ResetEvent(m_hEvent.get());
  if (!start(handle)) return Outcome::Refused;
  DWORD transferred = 0;
  if (WaitForSingleObject(m_hEvent.get(), timeoutMs) == WAIT_OBJECT_0) {
    return GetOverlappedResult(handle, &m_overlapped, &transferred, FALSE) ? Outcome::Completed
                                                                          : Outcome::NotCompleted;
  }
  // Retire the transfer before the record and the buffer can be reused. It
  // may still have completed in the meantime; then its result stands.
  CancelIoEx(handle, &m_overlapped);
  return GetOverlappedResult(handle, &m_overlapped, &transferred, TRUE) ? Outcome::Completed
                                                                       : Outcome::NotCompleted;
}
