#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "core/protocol/UpdaterSession.h"
#include "power/PowerRequest.h"
#include "transport/HIDDevice.h"
#include "win/DialogWindow.h"
#include "win/TaskbarProgress.h"
#include "win/WorkerThread.h"
#include "win/framework/Dialog.h"

// The main dialog: owns the whole state of the updater (configuration,
// image, device, flags), carries Browse, Connect and Update, and is what the
// update worker reports to.
class CTalvornDlg : public CDialog {
 public:
  explicit CTalvornDlg(CWnd* pParent = nullptr);
  ~CTalvornDlg() override;

 protected:
  // For tests: the same dialog over another device, power request and
  // taskbar button.
  CTalvornDlg(std::unique_ptr<CHIDDevice> device, std::unique_ptr<IPowerRequest> power,
              std::unique_ptr<ITaskbarButton> taskbarButton, CWnd* pParent);

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  void OnPaint();
  HICON OnQueryDragIcon();
  void OnBnClickedBrowse();
  void OnBnClickedUpdate();
  void OnTimer(UINT_PTR nIDEvent);
  void OnBnClickedConnect();

  // Loads the built-in configuration (resource "RT_XML" 129 of the
  // program's module) and writes the startup message into the log.
  bool verifyConfig();

  // Starts the update worker; false when the thread cannot be created.
  virtual bool startWorkerThread();

  HICON m_hIcon;
  CButton m_btnBrowse;
  CButton m_btnUpdate;
  CButton m_btnConnect;
  CProgressCtrl m_progress;
  CListBox m_listLog;
  std::unique_ptr<CHIDDevice> m_device;
  UpdaterSession session{Platform::Windows};  // image, flags, configuration
  WorkerThread m_hThread;
  DWORD m_dwThreadID = 0;
  std::atomic<DWORD> m_dwStartTime{0};
  DialogWindow m_window;
  // Keeps the computer awake from Update until the first tick after the
  // worker ended, on this (the user-interface) thread.
  std::unique_ptr<IPowerRequest> m_power;
  AwakeHold m_awake;
  std::unique_ptr<ITaskbarButton> m_taskbarButton;
  TaskbarProgress m_taskbar;

 private:
  static DWORD WINAPI UpdateThreadProc(LPVOID param);
};
