#pragma once

#include <windows.h>

#include <string>

#include "core/log/UpdaterWindow.h"

// The core's view of the main dialog. Every call is a window operation that
// the window system carries out on the dialog's own thread and that returns
// when it is done, so the update worker can call it directly. Once the
// dialog is gone the operations fail and do nothing.
class DialogWindow : public IUpdaterWindow {
 public:
  struct Handles {
    HWND dialog;
    HWND log;       // list box
    HWND update;    // Update button
    HWND path;      // read-only path field
    HWND progress;  // progress bar
  };

  // Called once on the dialog's thread before anything logs; the handles do
  // not change afterwards.
  void attach(const Handles& handles) { m_handles = handles; }

  void showLog(const std::string& line) override;
  void messageBox(const std::string& text) override;
  // The Windows program shows message boxes only; an alert is shown as one.
  void alert(const std::string& messageText, const std::string& informativeText) override;
  // The Windows program writes no diagnostics outside its log.
  void systemLog(const std::string&) override {}
  void setUpdateEnabled(bool enabled) override;
  void setPathText(const std::string& path) override;
  void setProgressPos(int pos) override;

  // The dialog's current title, as the caption of every message box.
  std::wstring caption() const;

 private:
  Handles m_handles{};
};
