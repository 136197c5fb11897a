#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "core/protocol/UpdaterSession.h"
#include "transport/HIDDevice.h"
#include "win/DialogWindow.h"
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
  // For tests: the same dialog over another device.
  CTalvornDlg(std::unique_ptr<CHIDDevice> device, CWnd* pParent);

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

 private:
  static DWORD WINAPI UpdateThreadProc(LPVOID param);
};
