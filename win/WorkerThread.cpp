/*
 * Starts a worker thread and waits for it while this thread keeps handling its messages. Both
 * start() and the destructor go through finish(), which repeats three steps until the thread ends
 * or the wait fails: answer message boxes, wait briefly, dispatch what arrived.
 */
#include "win/WorkerThread.h"

namespace {

BOOL CALLBACK answerMessageBox(HWND hWnd, LPARAM) {
  wchar_t className[16] = {};
  ::GetClassNameW(hWnd, className, 16);
  if (lstrcmpW(className, L"#32770") == 0) ::PostMessageW(hWnd, WM_COMMAND, IDOK, 0);
  return TRUE;
}

}  // namespace

WorkerThread::~WorkerThread() {
  finish();
}

bool WorkerThread::start(LPTHREAD_START_ROUTINE proc, void* param, DWORD* threadId) {
  finish();  // the previous worker has ended already: only its handle is left
  m_hThread = ::CreateThread(nullptr, 0, proc, param, 0, &m_dwThreadID);
  if (threadId != nullptr) *threadId = m_hThread != nullptr ? m_dwThreadID : 0;
  return m_hThread != nullptr;
}

void WorkerThread::finish() {
  if (m_hThread == nullptr) return;
  for (;;) {
    ::EnumThreadWindows(m_dwThreadID, &answerMessageBox, 0);
    // The 100 ms limit brings the loop back to look for a box the worker opened meanwhile, even if
    // no message arrives here.
    DWORD wait = ::MsgWaitForMultipleObjects(1, &m_hThread, FALSE, 100, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED) break;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  ::CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_dwThreadID = 0;
}
