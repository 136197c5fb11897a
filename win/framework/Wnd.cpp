#include "win/framework/Wnd.h"

bool CWnd::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Handlers may pump messages (modal boxes, the file dialog), so each
  // dispatch keeps its own flag and the outer one is restored afterwards.
  bool wantsDefault = false;
  bool* outer = m_pWantsDefault;
  m_pWantsDefault = &wantsDefault;
  bool handled = OnCmdMsg(message, wParam, lParam, result);
  m_pWantsDefault = outer;
  return handled && !wantsDefault;
}

void CWnd::Default() {
  if (m_pWantsDefault != nullptr) *m_pWantsDefault = true;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control) {
  if (control.m_hWnd == nullptr) control.m_hWnd = pDX->m_pDlgWnd->GetDlgItem(nIDC);
}
