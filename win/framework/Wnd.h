#pragma once

#include <windows.h>
#include <commctrl.h>

#include "win/framework/CmdTarget.h"

// A window reached through its handle. The object does not own the window:
// dialogs and their controls are created and destroyed by the dialog manager.
class CWnd : public CCmdTarget {
 public:
  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }

  BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  void SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }
  void SetDlgItemText(int nID, const wchar_t* text) { ::SetDlgItemTextW(m_hWnd, nID, text); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, nullptr);
  }
  BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

 protected:
  // Runs the mapped handler of a message. Returns false when there is none,
  // or when the handler asked for the default processing with Default().
  bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Called by a handler that wants the window's default processing to run
  // after it (the dialog manager's, for a dialog).
  void Default();

 private:
  bool* m_pWantsDefault = nullptr;  // the flag of the innermost Dispatch
};

// The dialog's controls as members it binds; the list box lines and the
// progress position are written from the worker through DialogWindow, so
// these need no calls of their own.
class CButton : public CWnd {};

class CListBox : public CWnd {};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(short nLower, short nUpper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
  }
};

// The data exchange between a dialog and its members; here it only binds
// control members to their windows.
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Binds `control` to the dialog's control `nIDC`, once.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);

// A paint device context for the time of one WM_PAINT.
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd), m_hDC(::BeginPaint(m_hWnd, &m_ps)) {}
  ~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

 private:
  HWND m_hWnd;
  PAINTSTRUCT m_ps{};
  HDC m_hDC;
};
