#pragma once

#import <Foundation/Foundation.h>

#include <string>

#include "core/log/UpdaterWindow.h"

@class AppDelegate;

// The portable core's window, carried out by the application delegate. A
// call from another thread (the update worker) is performed on the main
// thread and returns only when it is done, so log lines keep their order and
// the worker never races the widgets. The hand-over also runs while an
// alert, a sheet or a mouse drag holds the main thread in its own loop.
class DelegateWindow : public IUpdaterWindow {
 public:
  explicit DelegateWindow(AppDelegate *delegate) : delegate_(delegate) {}

  void showLog(const std::string& line) override;
  void messageBox(const std::string& text) override;
  void alert(const std::string& messageText, const std::string& informativeText) override;
  void systemLog(const std::string& line) override;
  void setUpdateEnabled(bool enabled) override;
  void setPathText(const std::string& path) override;
  void setProgressPos(int pos) override;

 private:
  AppDelegate *delegate_;  // not owned: the delegate owns this object
};

// An NSString of UTF-8 text. Bytes that are not UTF-8 (a file name from an
// old volume, say) are shown as Latin-1 rather than lost: a nil string
// would end the program when it is put in the log.
NSString *StringFromUtf8(const std::string& text);
