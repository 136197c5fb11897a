#pragma once

#include <windows.h>

#include "win/framework/Wnd.h"

// A dialog box made from a dialog template resource, run modally. Messages
// reach the derived class through its message map; what no row handles, or
// what a handler passes on with Default(), gets the dialog manager's
// default processing.
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

  // Creates the dialog from its template and runs its modal loop until
  // EndDialog. Returns the value given to EndDialog, or -1 when the dialog
  // could not be created.
  virtual INT_PTR DoModal();

  void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

  // Runs the data exchange (DoDataExchange) in the given direction.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

 protected:
  // The first handler of a new dialog: binds the controls. The result is
  // that of WM_INITDIALOG: TRUE puts the focus on the first tab stop.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  // The IDOK command (Enter): data exchange, then EndDialog(IDOK).
  virtual void OnOK();
  // The IDCANCEL command (Escape, close box, Alt+F4): EndDialog(IDCANCEL).
  virtual void OnCancel();

  const MessageMap* GetMessageMap() const override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
};
