// The main dialog in this process, over a simulated device: a driver thread
// works the controls with window messages while the test thread runs the
// modal loop, as the user and the window system would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "tests/support/RecordingWindow.h"
#include "transport/sim/SimConfig.h"
#include "transport/sim/SimDevice.h"
#include "transport/sim/SimHIDDevice.h"
#include "win/TalvornDlg.h"
#include "win/resource.h"

namespace {

UpdaterConfig shippedConfig() {
  UpdaterConfig config = initialConfig(Platform::Windows);
  RecordingWindow log;
  loadConfig(builtinConfigDocument(), Platform::Windows, config, log);
  return config;
}

// The dialog with a simulated device, a way to fail the worker's creation,
// and its window handle published for the driver thread.
class TestDialog : public CTalvornDlg {
 public:
  TestDialog(CSimDevice& sim, bool failThreadCreation)
      : CTalvornDlg(std::make_unique<CSimHIDDevice>(sim, SimFlavour::Windows, sleepingWait()),
                    nullptr),
        m_failThreadCreation(failThreadCreation) {}

  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> workerId{0};

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CTalvornDlg::OnInitDialog();
    // An image that matches the configuration's size stands for a verified
    // Browse; the simulated device does not look at its content.
    CBinBuffer image(static_cast<int32_t>(session.config.m_BinSize));
    session.binBuffer = image;
    session.isVerifyed = true;
    window = m_hWnd;
    return result;
  }

  bool startWorkerThread() override {
    if (m_failThreadCreation) {
      ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    bool started = CTalvornDlg::startWorkerThread();
    workerId = m_dwThreadID;
    return started;
  }

 private:
  bool m_failThreadCreation;
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (condition()) return true;
    ::Sleep(20);
  }
  return condition();
}

std::vector<std::wstring> logLines(HWND dialog) {
  HWND list = ::GetDlgItem(dialog, IDC_LIST_LOG);
  int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
  std::vector<std::wstring> lines;
  for (int i = 0; i < count; ++i) {
    std::wstring text(static_cast<size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(wcslen(text.c_str()));
    lines.push_back(text);
  }
  return lines;
}

bool enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

void click(HWND dialog, int id) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

struct OwnedBox {
  HWND owner;
  HWND box;
};

BOOL CALLBACK findOwnedBox(HWND hWnd, LPARAM param) {
  auto* search = reinterpret_cast<OwnedBox*>(param);
  wchar_t name[16] = {};
  ::GetClassNameW(hWnd, name, 16);
  if (lstrcmpW(name, L"#32770") == 0 && ::GetWindow(hWnd, GW_OWNER) == search->owner &&
      ::IsWindowVisible(hWnd)) {
    search->box = hWnd;
    return FALSE;
  }
  return TRUE;
}

HWND messageBoxOf(HWND dialog) {
  OwnedBox search{dialog, nullptr};
  ::EnumWindows(&findOwnedBox, reinterpret_cast<LPARAM>(&search));
  return search.box;
}

struct DialogRun {
  bool cameUp = false;  // the dialog was created and initialised
  bool closed = false;  // it went away by itself after `drive`
};

// Runs the dialog modally on this thread and `drive` on another. A dialog
// that does not close after `drive` is ended, so a failing test cannot hang.
DialogRun runDialog(TestDialog& dialog, const std::function<void(HWND)>& drive) {
  DialogRun run;
  std::thread driver([&] {
    if (!waitUntil([&] { return dialog.window.load() != nullptr; })) return;
    run.cameUp = true;
    HWND hDlg = dialog.window;
    drive(hDlg);
    run.closed = waitUntil([&] { return !::IsWindow(hDlg); }, 5000);
    if (!run.closed) ::EndDialog(hDlg, IDABORT);
  });
  dialog.DoModal();
  driver.join();
  return run;
}

TEST(DialogTest, WorkerThatCannotBeCreatedLeavesTheDialogIdleAndClosable) {
  CSimDevice sim(simSettingsFor(shippedConfig()));
  TestDialog dialog(sim, /*failThreadCreation=*/true);
  DialogRun run = runDialog(dialog, [&](HWND hDlg) {
    click(hDlg, IDC_BUTTON_CONNECT);
    ASSERT_TRUE(enabled(hDlg, IDC_BUTTON_UPDATE));
    click(hDlg, IDC_BUTTON_UPDATE);

    std::vector<std::wstring> lines = logLines(hDlg);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), L"Can't start the update, thread creation failed (error 8)");
    EXPECT_TRUE(enabled(hDlg, IDC_BUTTON_BROWSE));
    EXPECT_TRUE(enabled(hDlg, IDC_BUTTON_CONNECT));
    EXPECT_FALSE(enabled(hDlg, IDC_BUTTON_UPDATE));
    EXPECT_EQ(messageBoxOf(hDlg), nullptr);

    // Nothing is running, so the dialog closes.
    ::SendMessageW(hDlg, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(run.cameUp);
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(sim.reportsReceived(), 1);  // the start code only
}

TEST(DialogTest, CloseRequestsAreRefusedWhileTheWorkerRuns) {
  CSimDevice sim(simSettingsFor(shippedConfig()));
  SimFaults faults;
  faults.perCommand.push_back({SimFaultType::Refuse, SimCommand::Erase, -1});
  faults.reportTimeMs = 400;  // three refused erase attempts: the worker runs > 1 s
  sim.setFaults(faults);
  TestDialog dialog(sim, false);
  DialogRun run = runDialog(dialog, [&](HWND hDlg) {
    click(hDlg, IDC_BUTTON_CONNECT);
    click(hDlg, IDC_BUTTON_UPDATE);
    EXPECT_FALSE(enabled(hDlg, IDC_BUTTON_BROWSE));
    EXPECT_FALSE(enabled(hDlg, IDC_BUTTON_CONNECT));
    EXPECT_FALSE(enabled(hDlg, IDC_BUTTON_UPDATE));

    // Escape and Enter arrive as IDCANCEL and IDOK, the close box as WM_CLOSE.
    ::SendMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
    ::SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
    ::SendMessageW(hDlg, WM_CLOSE, 0, 0);
    ::SendMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(hDlg));
    EXPECT_EQ(messageBoxOf(hDlg), nullptr);

    ASSERT_TRUE(waitUntil([&] { return messageBoxOf(hDlg) != nullptr; }));
    std::vector<std::wstring> lines = logLines(hDlg);
    EXPECT_EQ(lines.back(), L"Device erase flash error(1135)");
    ::PostMessageW(messageBoxOf(hDlg), WM_COMMAND, IDOK, 0);
    // The next timer tick gives Browse and Connect back.
    ASSERT_TRUE(waitUntil([&] { return enabled(hDlg, IDC_BUTTON_CONNECT); }));
    EXPECT_TRUE(enabled(hDlg, IDC_BUTTON_BROWSE));
    EXPECT_FALSE(enabled(hDlg, IDC_BUTTON_UPDATE));
    ::SendMessageW(hDlg, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(run.cameUp);
  EXPECT_TRUE(run.closed);
}

TEST(DialogTest, ClosingWhileTheFinalMessageIsOpenEndsTheWorkerFirst) {
  CSimDevice sim(simSettingsFor(shippedConfig()));
  SimFaults faults;
  faults.perCommand.push_back({SimFaultType::Refuse, SimCommand::Erase, -1});
  sim.setFaults(faults);
  HANDLE worker = nullptr;
  {
    TestDialog dialog(sim, false);
    DialogRun run = runDialog(dialog, [&](HWND hDlg) {
      click(hDlg, IDC_BUTTON_CONNECT);
      click(hDlg, IDC_BUTTON_UPDATE);
      worker = ::OpenThread(SYNCHRONIZE, FALSE, dialog.workerId);
      ASSERT_TRUE(waitUntil([&] { return messageBoxOf(hDlg) != nullptr; }));
      // The worker has ended its run but still shows its box; the dialog is
      // idle again and accepts the close (as from the taskbar).
      ASSERT_TRUE(waitUntil([&] { return enabled(hDlg, IDC_BUTTON_CONNECT); }));
      ::PostMessageW(hDlg, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(run.cameUp);
    EXPECT_TRUE(run.closed);
    ASSERT_NE(worker, nullptr);
  }
  // The dialog object is gone: its worker must be gone before it.
  EXPECT_EQ(::WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
  ::CloseHandle(worker);
}

}  // namespace
