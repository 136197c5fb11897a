/*
 * Turns the core's UTF-8 texts and states into window messages for the attached handles, widening
 * each text on the way.
 */
#include "win/DialogWindow.h"

#include <commctrl.h>

#include "core/config/WideText.h"

void DialogWindow::showLog(const std::string& line) {
  std::wstring text = utf8ToWide(line);
  // Index -1 appends at the end. Selecting the returned index scrolls the list, so the newest line
  // stays in view.
  LRESULT index = ::SendMessageW(m_handles.log, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessageW(m_handles.log, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::wstring DialogWindow::caption() const {
  // Room for 259 characters and the terminator; a longer title is cut off in the message box
  // caption.
  wchar_t title[260] = {};
  ::GetWindowTextW(m_handles.dialog, title, 260);
  return title;
}

void DialogWindow::messageBox(const std::string& text) {
  ::MessageBoxW(m_handles.dialog, utf8ToWide(text).c_str(), caption().c_str(), MB_OK);
}

void DialogWindow::alert(const std::string& messageText, const std::string& informativeText) {
  messageBox(messageText + "\n" + informativeText);
}

void DialogWindow::setUpdateEnabled(bool enabled) {
  ::EnableWindow(m_handles.update, enabled ? TRUE : FALSE);
}

void DialogWindow::setPathText(const std::string& path) {
  ::SetWindowTextW(m_handles.path, utf8ToWide(path).c_str());
}

void DialogWindow::setProgressPos(int pos) {
  ::SendMessageW(m_handles.progress, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}
