#pragma once

#include <string>

#include "core/log/MessageLog.h"

// What the portable core needs of the main window besides the log. Each
// front-end implements it over its widgets; tests record the calls.
//
// Every call may come from the update worker; like showLog, it returns only
// after the user-interface thread has carried it out.
class IUpdaterWindow : public IMessageLog {
 public:
  // Windows: a modal message box owned by the dialog, with the current window
  // title as caption and one OK button. Returns when it is dismissed.
  virtual void messageBox(const std::string& text) = 0;

  // macOS: a modal alert with a message text, an informative text (shown
  // literally) and the single button "OK". Returns when it is dismissed.
  virtual void alert(const std::string& messageText, const std::string& informativeText) = 0;

  // Diagnostics that are not for the user (macOS: the system log).
  virtual void systemLog(const std::string& line) = 0;

  virtual void setUpdateEnabled(bool enabled) = 0;

  // The read-only field that shows the chosen image's full path.
  virtual void setPathText(const std::string& path) = 0;

  // Windows: the progress bar position, 0..1000, set by the worker.
  virtual void setProgressPos(int pos) = 0;
};
