#pragma once

#include <windows.h>

#include "win/framework/Wnd.h"

// The framework's help command.
constexpr UINT ID_HELP = 0xE146;

// A thread with a main window and a message loop.
class CWinThread : public CCmdTarget {
 public:
  CWnd* m_pMainWnd = nullptr;

  // Returns FALSE to end the program without running the message loop.
  virtual BOOL InitInstance() { return FALSE; }
  // Runs the message loop until WM_QUIT, then ExitInstance.
  virtual int Run();
  // The program's exit code.
  virtual int ExitInstance() { return m_nExitCode; }

 protected:
  int m_nExitCode = 0;
};

// The application object. Exactly one exists, as a global, built during
// static initialisation; the framework's wWinMain runs it.
class CWinApp : public CWinThread {
 public:
  CWinApp();
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  HINSTANCE m_hInstance = nullptr;
  const wchar_t* m_pszRegistryKey = nullptr;

  BOOL InitInstance() override { return TRUE; }

  // Names the registry key the program's settings would live under. Only
  // the name is kept: nothing is read from or written to the registry.
  void SetRegistryKey(const wchar_t* lpszRegistryKey) { m_pszRegistryKey = lpszRegistryKey; }

  // The help command. The program ships no help file, so there is nothing
  // to open.
  void OnHelp() {}
};

// The application object of a program with the framework's extended
// features; resource smart update is kept as a setting and has no effect.
class CWinAppEx : public CWinApp {
 public:
  explicit CWinAppEx(BOOL bResourceSmartUpdate = FALSE)
      : m_bResourceSmartUpdate(bResourceSmartUpdate) {}

  BOOL m_bResourceSmartUpdate;
};

// The one application object, or null before it was built.
CWinApp* AfxGetApp();
// The module that holds the program's resources.
HINSTANCE AfxGetResourceHandle();
