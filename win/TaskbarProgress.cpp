/*
 * Passes update progress to the taskbar button through two layers. TaskbarProgress remembers the
 * last state and value and drops repeats; ShellTaskbarButton hands the rest to the shell's COM
 * interface. That interface is created by the first call that needs it, so later calls and the
 * destructor belong on the same thread.
 */
#include "win/TaskbarProgress.h"

namespace {
constexpr ULONGLONG kProgressRange = 1000;
}

ShellTaskbarButton::~ShellTaskbarButton() {
  // Released first, because CoUninitialize may unload the server behind the interface.
  if (list_ != nullptr) list_->Release();
  if (comInitialized_) ::CoUninitialize();
}

ITaskbarList3* ShellTaskbarButton::createShellTaskbarList() {
  ITaskbarList3* list = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list)))) {
    return nullptr;
  }
  if (FAILED(list->HrInit())) {
    list->Release();
    return nullptr;
  }
  return list;
}

ITaskbarList3* ShellTaskbarButton::list() {
  if (tried_) return list_;
  // Set before the attempt, so a failure is remembered instead of being retried on each call.
  tried_ = true;
  // The open-file dialog may have set this thread up for COM already; each
  // successful initialisation is undone once.
  HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  comInitialized_ = SUCCEEDED(init);
  list_ = create_();
  return list_;
}

void ShellTaskbarButton::setState(TBPFLAG state) {
  if (ITaskbarList3* taskbar = list()) taskbar->SetProgressState(window_, state);
}

void ShellTaskbarButton::setValue(ULONGLONG completed, ULONGLONG total) {
  if (ITaskbarList3* taskbar = list()) taskbar->SetProgressValue(window_, completed, total);
}

void TaskbarProgress::show(TBPFLAG state) {
  if (state == state_) return;
  state_ = state;
  button_.setState(state);
}

void TaskbarProgress::updating(int progress) {
  // Tested before show() overwrites state_. After an error at 400, a new run that starts at 400 is
  // still sent.
  if (state_ != TBPF_NORMAL) value_ = -1;  // a new run: its first value is shown
  show(TBPF_NORMAL);
  if (progress == value_) return;
  value_ = progress;
  button_.setValue(static_cast<ULONGLONG>(progress < 0 ? 0 : progress), kProgressRange);
}

void TaskbarProgress::ended(bool succeeded) {
  show(succeeded ? TBPF_NOPROGRESS : TBPF_ERROR);
}

void TaskbarProgress::clear() { show(TBPF_NOPROGRESS); }
