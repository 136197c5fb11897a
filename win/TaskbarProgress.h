#pragma once

#include <windows.h>
#include <shobjidl.h>

// The dialog's button on the taskbar, as far as progress goes.
class ITaskbarButton {
 public:
  virtual ~ITaskbarButton() = default;
  // The window whose button shows the progress; set before the first call.
  virtual void attach(HWND window) = 0;
  virtual void setState(TBPFLAG state) = 0;
  virtual void setValue(ULONGLONG completed, ULONGLONG total) = 0;
};

// The shell's ITaskbarList3 for one window, created at the first call on
// the user-interface thread (the button exists by then). A system or a wine
// without the interface leaves every call a no-op.
class ShellTaskbarButton : public ITaskbarButton {
 public:
  // Creates the interface; null when there is none. Tests pass their own.
  using CreateFn = ITaskbarList3* (*)();

  explicit ShellTaskbarButton(CreateFn create = &createShellTaskbarList) : create_(create) {}
  ~ShellTaskbarButton() override;
  ShellTaskbarButton(const ShellTaskbarButton&) = delete;
  ShellTaskbarButton& operator=(const ShellTaskbarButton&) = delete;

  void attach(HWND window) override { window_ = window; }
  void setState(TBPFLAG state) override;
  void setValue(ULONGLONG completed, ULONGLONG total) override;

  static ITaskbarList3* createShellTaskbarList();

 private:
  ITaskbarList3* list();

  CreateFn create_;
  HWND window_ = nullptr;
  ITaskbarList3* list_ = nullptr;
  bool tried_ = false;
  bool comInitialized_ = false;
};

// What the taskbar button shows of an update, driven by the dialog's timer:
// the progress in the normal state while the worker runs, the error state
// (at the position reached) after a failed update, nothing after a
// successful one; the error stays until the user goes on (Browse, Connect).
// Only changes reach the button.
class TaskbarProgress {
 public:
  explicit TaskbarProgress(ITaskbarButton& button) : button_(button) {}

  // A tick while the worker runs; `progress` is 0..1000.
  void updating(int progress);
  // The first tick after the worker ended.
  void ended(bool succeeded);
  // The dialog is idle again: whatever the button shows goes.
  void clear();

 private:
  void show(TBPFLAG state);

  ITaskbarButton& button_;
  TBPFLAG state_ = TBPF_NOPROGRESS;
  int value_ = -1;
};
