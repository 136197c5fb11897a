/*
 * Drives an update from the main dialog: Browse reads an image into the session, Connect prepares
 * the device, and Update hands both to a worker thread. While session.isUpdating is set, the three
 * buttons are disabled and the dialog refuses to close. A 100 ms timer shows the elapsed time and
 * the taskbar progress. The first tick that finds the flag cleared ends the run on the dialog's
 * side. The worker itself may outlast that tick, so the destructor waits for it.
 */
#include "win/TalvornDlg.h"

#include <commdlg.h>

#include <string>

#include "core/config/WideText.h"
#include "core/image/ImageSelection.h"
#include "core/protocol/Handshake.h"
#include "core/protocol/UpdateSequence.h"
#include "transport/PlatformHID.h"
#include "win/CommandLine.h"
#include "win/ConfigResource.h"
#include "win/ElapsedTime.h"
#include "win/framework/WinApp.h"
#include "win/resource.h"

CTalvornDlg::CTalvornDlg(CWnd* pParent)
    : CTalvornDlg(createPlatformHIDDevice(), createSystemPowerRequest(),
                  std::make_unique<ShellTaskbarButton>(), pParent) {}

// m_awake and m_taskbar are built from the objects that m_power and m_taskbarButton own. Members
// are initialised in the order of their declaration, so each owner must stay declared before the
// member that refers to it.
CTalvornDlg::CTalvornDlg(std::unique_ptr<CHIDDevice> device, std::unique_ptr<IPowerRequest> power,
                         std::unique_ptr<ITaskbarButton> taskbarButton, CWnd* pParent)
    : CDialog(IDD_UPDATER_DIALOG, pParent),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_device(std::move(device)),
      m_power(std::move(power)),
      m_awake(*m_power),
      m_taskbarButton(std::move(taskbarButton)),
      m_taskbar(*m_taskbarButton) {}

CTalvornDlg::~CTalvornDlg() {
  // The worker may still be showing its final message box when the dialog
  // is closed; it uses this object until it returns.
  m_hThread.finish();
}

void CTalvornDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_BUTTON_BROWSE, m_btnBrowse);
  DDX_Control(pDX, IDC_BUTTON_UPDATE, m_btnUpdate);
  DDX_Control(pDX, IDC_PROGRESS, m_progress);
  DDX_Control(pDX, IDC_LIST_LOG, m_listLog);
  DDX_Control(pDX, IDC_BUTTON_CONNECT, m_btnConnect);
}

const MessageMap* CTalvornDlg::GetMessageMap() const {
  static const MessageMapEntry entries[] = {
      msgmap::onPaint<&CTalvornDlg::OnPaint>(),
      msgmap::onQueryDragIcon<&CTalvornDlg::OnQueryDragIcon>(),
      msgmap::onButtonClicked<&CTalvornDlg::OnBnClickedBrowse>(IDC_BUTTON_BROWSE),
      msgmap::onButtonClicked<&CTalvornDlg::OnBnClickedUpdate>(IDC_BUTTON_UPDATE),
      msgmap::onTimer<&CTalvornDlg::OnTimer>(),
      msgmap::onButtonClicked<&CTalvornDlg::OnBnClickedConnect>(IDC_BUTTON_CONNECT),
  };
  static const MessageMap map = msgmap::makeMap(CDialog::GetMessageMap(), entries);
  return &map;
}

BOOL CTalvornDlg::OnInitDialog() {
  // The base call comes first, because the control members must be bound to their windows before
  // their handles are copied below. Attaching must in turn precede verifyConfig, which logs
  // through m_window.
  CDialog::OnInitDialog();
  m_window.attach({m_hWnd, m_listLog.m_hWnd, m_btnUpdate.m_hWnd, GetDlgItem(IDC_EDIT_PATH),
                   m_progress.m_hWnd});
  m_taskbarButton->attach(m_hWnd);

  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  // FALSE does not close the dialog; it only tells the system not to set the default focus. The
  // dialog stays open, but its title, progress range and debug switch are left as they were.
  if (!verifyConfig()) return FALSE;

  m_progress.SetRange(0, 1000);
  SetWindowText((utf8ToWide(session.config.m_DeviceName) + L" Updater V" +
                 utf8ToWide(session.config.m_ScriptVersion))
                    .c_str());
  if (debugSwitchGiven(::GetCommandLineW())) session.debug = true;
  return TRUE;
}

bool CTalvornDlg::verifyConfig() {
  return loadConfigResource(AfxGetResourceHandle(), session.config, m_window);
}

void CTalvornDlg::OnPaint() {
  // Only the minimised dialog draws its own icon; otherwise the default handling paints.
  if (!IsIconic()) {
    Default();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  int cxIcon = ::GetSystemMetrics(SM_CXICON);
  int cyIcon = ::GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  // The + 1 rounds an odd gap up: a client area 37 wide with a 32-pixel icon gives (37 - 32 + 1) /
  // 2 = 3.
  int x = (rect.right - rect.left - cxIcon + 1) / 2;
  int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HICON CTalvornDlg::OnQueryDragIcon() { return m_hIcon; }

void CTalvornDlg::OnBnClickedBrowse() {
  wchar_t path[1300] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = L"*.bin\0*.bin\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = 1300;
  // This flag does not require the file itself to exist, so selectImage can be given the name of a
  // missing file.
  ofn.Flags = OFN_PATHMUSTEXIST;
  // Cancelling and choosing a path too long for the buffer both end here, leaving the earlier
  // image and the taskbar state untouched.
  if (!::GetOpenFileNameW(&ofn)) return;
  m_taskbar.clear();
  selectImage(Platform::Windows, wideToUtf8(path), session.config, session.debug, session.binBuffer,
              session.isVerifyed, m_window);
}

void CTalvornDlg::OnBnClickedConnect() {
  m_taskbar.clear();
  connectDevice(session, *m_device, m_window);
}

void CTalvornDlg::OnBnClickedUpdate() {
  m_btnConnect.EnableWindow(FALSE);
  m_btnUpdate.EnableWindow(FALSE);
  m_btnBrowse.EnableWindow(FALSE);
  // Comes before the thread starts, so the session is already marked as updating when the first
  // timer tick or an attempt to close arrives.
  beginUpdate(session);
  m_awake.start();
  if (startWorkerThread()) return;

  // Without a worker nothing would ever clear isUpdating: the buttons would
  // stay disabled and the dialog could not be closed.
  DWORD error = ::GetLastError();
  // The error code was saved first, as the calls from here on may overwrite it.
  session.isUpdating = false;
  m_awake.stop();
  m_window.showLog("Can't start the update, thread creation failed (error " +
                   std::to_string(error) + ")");
  // Update stays disabled, as it does after a run that has ended; it is enabled again through
  // m_window.setUpdateEnabled.
  m_btnBrowse.EnableWindow(TRUE);
  m_btnConnect.EnableWindow(TRUE);
}

bool CTalvornDlg::startWorkerThread() {
  return m_hThread.start(&CTalvornDlg::UpdateThreadProc, this, &m_dwThreadID);
}

DWORD WINAPI CTalvornDlg::UpdateThreadProc(LPVOID param) {
  auto* dlg = static_cast<CTalvornDlg*>(param);
  // Stored before the timer starts, because the first tick already subtracts it from the current
  // count. It is atomic since this thread writes it and the dialog's thread reads it.
  dlg->m_dwStartTime = ::GetTickCount();
  dlg->SetTimer(0, 100);
  runUpdate(dlg->session, *dlg->m_device, dlg->m_window,
            [](int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); });
  return 0;
}

void CTalvornDlg::OnTimer(UINT_PTR) {
  if (session.isUpdating) {
    SetDlgItemText(IDC_STATIC_TIME, elapsedText(m_dwStartTime, ::GetTickCount()).c_str());
    m_taskbar.updating(static_cast<int>(session.progress.load()));
  } else {
    ::EnableWindow(GetDlgItem(IDC_BUTTON_BROWSE), TRUE);
    // Browse and Connect come back, but Update does not: another run has to wait until the core
    // enables the button again.
    m_btnUpdate.EnableWindow(FALSE);
    m_btnConnect.EnableWindow(TRUE);
    // Stops the ticks, so this end-of-run branch is not repeated every 100 ms.
    KillTimer(0);
    // The worker may still show its final message box; the computer may
    // sleep again meanwhile.
    m_awake.stop();
    m_taskbar.ended(session.updateSucceeded);
  }
  Default();
}

// Refuses to close during an update. Once isUpdating is cleared closing is allowed, even if the
// worker has not returned yet.
void CTalvornDlg::OnOK() {
  if (session.isUpdating) return;
  CDialog::OnOK();
}

// Esc and the title bar's close button arrive here, so they need the same check as OK.
void CTalvornDlg::OnCancel() {
  if (session.isUpdating) return;
  CDialog::OnCancel();
}
