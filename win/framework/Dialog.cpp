/*
 * Runs a modal dialog and routes its messages to the C++ object. DoModal passes the object as the
 * creation parameter, DialogProc stores it with the window at WM_INITDIALOG, and HandleMessage
 * then tries the dialog's message map. The window holds a plain pointer, so the object must
 * outlive it.
 */
#include "win/framework/Dialog.h"

#include "win/framework/WinApp.h"

namespace {

// These messages take their result as the dialog procedure's return value;
// every other one takes it from DWLP_MSGRESULT.
bool returnsResultDirectly(UINT message) {
  switch (message) {
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

const MessageMap* CDialog::GetMessageMap() const {
  static const MessageMapEntry entries[] = {
      msgmap::onCommand<&CDialog::OnOK>(IDOK),
      msgmap::onCommand<&CDialog::OnCancel>(IDCANCEL),
  };
  // Naming CWnd makes this call non-virtual; a virtual one would come back to the most derived
  // override and recurse.
  static const MessageMap map = msgmap::makeMap(CWnd::GetMessageMap(), entries);
  return &map;
}

INT_PTR CDialog::DoModal() {
  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
  return ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), parent,
                           &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  // The child controls exist by now, so they can be bound. An override calls this base version
  // before it uses its bound controls.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    // Needed before OnInitDialog, whose data exchange looks up the controls through this handle.
    dialog->m_hWnd = hWnd;
    return dialog->OnInitDialog();
  }
  auto* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
  if (dialog == nullptr) return FALSE;  // messages before WM_INITDIALOG
  INT_PTR handled = dialog->HandleMessage(message, wParam, lParam);
  // Detached only after the handler ran, so this last message still reaches the object; anything
  // later finds null and returns FALSE.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hWnd, DWLP_USER, 0);
    dialog->m_hWnd = nullptr;
  }
  return handled;
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  bool handled = Dispatch(message, wParam, lParam, result);
  // Commands the dialog does not handle go on to the application's map.
  if (!handled && message == WM_COMMAND && AfxGetApp() != nullptr)
    handled = AfxGetApp()->OnCmdMsg(message, wParam, lParam, result);
  if (!handled) return FALSE;
  // A WM_QUERYDRAGICON handler's icon handle is returned as it is. For WM_TIMER the result 0 is
  // stored with the window instead, and TRUE tells the dialog manager that the message was
  // handled.
  if (returnsResultDirectly(message)) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}
