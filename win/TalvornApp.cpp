/*
 * Runs the program as one modal dialog, from preparing the common controls to returning once the
 * dialog has closed.
 */
#include "win/TalvornApp.h"

#include <windows.h>
#include <commctrl.h>

#include "win/TalvornDlg.h"

CTalvornApp theApp;

CTalvornApp::CTalvornApp() : CWinAppEx(TRUE) {}

const MessageMap* CTalvornApp::GetMessageMap() const {
  static const MessageMapEntry entries[] = {
      msgmap::onCommand<&CWinApp::OnHelp>(ID_HELP),
  };
  static const MessageMap map = msgmap::makeMap(CWinAppEx::GetMessageMap(), entries);
  return &map;
}

BOOL CTalvornApp::InitInstance() {
  // The dialog contains a progress bar, a common control whose window class must be registered
  // before the dialog is created.
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);

  CWinAppEx::InitInstance();
  SetRegistryKey(L"Local AppWizard-Generated Applications");

  CTalvornDlg dlg;
  // Points at a local object, so it is cleared again before dlg is destroyed.
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The dialog has closed: end the program without a message loop.
  return FALSE;
}
