#pragma once

// The one way the updater reaches its device: USB HID reports of 32 bytes
// with report ID 0. A report crosses this contract as its content bytes
// alone; a backend that must frame the report ID adds it on the way out and
// removes it on the way in.
//
// open(vid, pid, timeoutMs)
//   Closes whatever the object had open, stores timeoutMs, then looks for
//   devices matching vid and pid (vendor id 0 is not special here; the macOS
//   backend follows its platform's matching). Returns the number of matching
//   devices open afterwards; 0 when none was found or could be opened.
// send(report, len)
//   Writes len bytes as one output report. Returns len on success, -1 when it
//   was not written (not open, device gone, refused, or on Windows not
//   completed within the time-out).
// recv(buffer, len)
//   Stores one input report, at most len bytes, oldest queued report first.
//   Waits at most the time-out. Returns the number of bytes stored; 0 when
//   nothing arrived within the time-out or len <= 0; -1 (only backends that
//   can tell, as on macOS) when the object is not open or the device went
//   away, at once. On 0 and -1 the caller's buffer is left untouched.
// discardPending(waitMs)
//   Drops the input reports already waiting, without waiting for more. When
//   none was waiting and waitMs > 0, waits at most waitMs for the next one
//   and drops it, returning as soon as it has come. Sends nothing. Returns
//   the number of reports dropped (0 when none came, and where the platform
//   drops them without counting: Windows without a wait); -1 at once when the
//   object is not open, or on backends that can tell, the device went away.
//   Replies name nothing of the report they answer: this is how a caller
//   keeps an answer that came too late from being read as the next one's.
//   A device that never stops sending is dropped at most kDiscardLimit
//   reports at a time.
// close()
//   Releases the selected device; closing a closed object does nothing.
//
// One call at a time; no lock. Destruction closes. Every backend owns the
// OS resources it opens and releases them on close, re-open and destruction.
class CHIDDevice {
 public:
  static constexpr int kReportSize = 32;
  static constexpr int kDiscardLimit = 256;

  virtual ~CHIDDevice() = default;
  virtual int open(int vid, int pid, int timeoutMs) = 0;
  virtual int send(const unsigned char* report, int len) = 0;
  virtual int recv(unsigned char* buffer, int len) = 0;
  virtual int discardPending(int waitMs) = 0;
  virtual void close() = 0;
};
