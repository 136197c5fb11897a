/*
 * Keeps the pointer to the application object, set and cleared by its constructor and destructor,
 * and runs the message loop.
 */
#include "win/framework/WinApp.h"

namespace {
CWinApp* theApplication = nullptr;
}

CWinApp::CWinApp() { theApplication = this; }

CWinApp::~CWinApp() {
  if (theApplication == this) theApplication = nullptr;
}

int CWinThread::Run() {
  MSG msg;
  BOOL got;
  // GetMessageW gives -1 on failure, which leaves no message to dispatch; 0 means WM_QUIT.
  while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (got == 0) m_nExitCode = static_cast<int>(msg.wParam);
  return ExitInstance();
}

CWinApp* AfxGetApp() { return theApplication; }

HINSTANCE AfxGetResourceHandle() { return ::GetModuleHandleW(nullptr); }
