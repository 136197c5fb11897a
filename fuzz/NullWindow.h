#pragma once

#include <string>
#include <vector>

#include "core/log/UpdaterWindow.h"

// A window that keeps the log lines (the fuzz targets check them) and
// dismisses every message at once.
class NullWindow : public IUpdaterWindow {
 public:
  void showLog(const std::string& line) override { lines.push_back(line); }
  void messageBox(const std::string& text) override { modals.push_back(text); }
  void alert(const std::string&, const std::string& informativeText) override {
    modals.push_back(informativeText);
  }
  void systemLog(const std::string&) override {}
  void setUpdateEnabled(bool enabled) override { updateEnabled = enabled; }
  void setPathText(const std::string&) override {}
  void setProgressPos(int pos) override { progressPos = pos; }

  std::vector<std::string> lines;
  std::vector<std::string> modals;
  bool updateEnabled = false;
  int progressPos = 0;
};
