#pragma once

#include <windows.h>

// Owns the handle of the update worker thread. Nothing joins the worker
// while the dialog lives; before the dialog object goes away, finish() makes
// sure the worker has ended, so it never touches a destroyed dialog.
class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `proc(param)` at once with default security and stack size.
  // Returns false (GetLastError tells why) when the thread cannot be created.
  bool start(LPTHREAD_START_ROUTINE proc, void* param, DWORD* threadId);

  // Waits for the worker to end. A message box the worker still shows (its
  // final message, after the dialog was closed) is answered with OK, and
  // messages sent to this thread keep being served meanwhile, so a worker
  // that is just logging cannot deadlock the wait.
  void finish();

 private:
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadID = 0;
};
