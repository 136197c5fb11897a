#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log/UpdaterWindow.h"

// A window that records every call in order, from any thread. `events` holds
// one entry per call in a readable form, so a test can compare the whole
// conversation with the window against a written-out list:
//   "log: <line>", "box: <text>", "alert: <message> | <informative>",
//   "syslog: <line>", "update: on" / "update: off", "path: <path>",
//   "progress: <pos>".
class RecordingWindow : public IUpdaterWindow {
 public:
  void showLog(const std::string& line) override { add("log: " + line, &logLines_, line); }
  void messageBox(const std::string& text) override { add("box: " + text); }
  void alert(const std::string& messageText, const std::string& informativeText) override {
    add("alert: " + messageText + " | " + informativeText);
  }
  void systemLog(const std::string& line) override { add("syslog: " + line); }
  void setUpdateEnabled(bool enabled) override {
    std::lock_guard<std::mutex> lock(mutex_);
    updateEnabled_ = enabled;
    events_.push_back(enabled ? "update: on" : "update: off");
  }
  void setPathText(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pathText_ = path;
    events_.push_back("path: " + path);
  }
  void setProgressPos(int pos) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progressPos_ = pos;
    ++progressCalls_;
  }

  // Only the log lines, in order.
  std::vector<std::string> logLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logLines_;
  }
  // Every call but the progress positions (there is one per block).
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  bool updateEnabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updateEnabled_;
  }
  std::string pathText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pathText_;
  }
  int progressPos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progressPos_;
  }
  int progressCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progressCalls_;
  }
  void setInitialUpdateEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    updateEnabled_ = enabled;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    logLines_.clear();
  }

 private:
  void add(const std::string& event, std::vector<std::string>* lines = nullptr,
           const std::string& line = std::string()) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    if (lines) lines->push_back(line);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> logLines_;
  bool updateEnabled_ = false;
  std::string pathText_;
  int progressPos_ = -1;  // untouched until the first position is set
  int progressCalls_ = 0;
};
