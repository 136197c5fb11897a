#pragma once

#include <string>

#include "core/log/UpdaterWindow.h"

// The page's controls as the core sees them: each call goes to the page's
// script (page.js through page-hooks.js), which carries it out before it
// returns. The message box waits for its OK while the page runs on.
class PageWindow : public IUpdaterWindow {
 public:
  void showLog(const std::string& line) override;
  void messageBox(const std::string& text) override;
  void alert(const std::string& messageText, const std::string& informativeText) override;
  void systemLog(const std::string& line) override;
  void setUpdateEnabled(bool enabled) override;
  void setPathText(const std::string& path) override;
  void setProgressPos(int pos) override;
  // A new update: the bar starts again from what the page shows.
  void forgetProgress() { shownPos_ = -1; }

 private:
  int shownPos_ = -1;  // what the page's bar shows; -1 before the first
};
