// The main dialog in this process, over a simulated device: a driver thread
// works the controls with window messages while the test thread runs the
// modal loop, as the user and the window system would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/SmallConfig.h"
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

// What the dialog asked of the power request and the taskbar button, in
// order, read by the driver thread while the dialog's thread adds to it.
class CallLog {
 public:
  void add(const std::string& call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> calls() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Notes each call with the number of reports the device had received then.
class RecordingPowerRequest : public IPowerRequest {
 public:
  RecordingPowerRequest(CallLog& log, const CSimDevice& sim) : log_(log), sim_(sim) {}
  bool acquire() override {
    log_.add("acquire after " + std::to_string(sim_.reportsReceived()) + " reports");
    return true;
  }
  void release() override {
    log_.add("release after " + std::to_string(sim_.reportsReceived()) + " reports");
  }

 private:
  CallLog& log_;
  const CSimDevice& sim_;
};

class RecordingTaskbarButton : public ITaskbarButton {
 public:
  explicit RecordingTaskbarButton(CallLog& log) : log_(log) {}
  void attach(HWND) override {}
  void setState(TBPFLAG state) override {
    log_.add(state == TBPF_NORMAL ? "normal" : state == TBPF_ERROR ? "error"
             : state == TBPF_NOPROGRESS ? "none" : "other state");
  }
  void setValue(ULONGLONG completed, ULONGLONG total) override {
    log_.add("value " + std::to_string(completed) + "/" + std::to_string(total));
  }

 private:
  CallLog& log_;
};

// The simulated device's clock as the test holds it: while held, the time
// the device takes (its report time, a read's time-out) does not pass, so
// the worker is certainly still running until the test lets go; otherwise
// it passes at once.
class HeldClock {
 public:
  SimWaitFn wait() {
    return [this](int) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [this] { return !held_; });
    };
  }
  void hold() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// The dialog with a simulated device, recording doubles of the power
// request and the taskbar button, a way to fail the worker's creation, and
// its window handle published for the driver thread. With `small`, the
// dialog works with the small test device instead of its own. The records
// come first, so that they exist before the dialog hands them out.
struct DialogRecords {
  CallLog power;
  CallLog taskbar;
};

class TestDialog : public DialogRecords, public CTalvornDlg {
 public:
  TestDialog(CSimDevice& sim, bool failThreadCreation, bool small = false,
             SimWaitFn wait = sleepingWait())
      : CTalvornDlg(std::make_unique<CSimHIDDevice>(sim, SimFlavour::Windows, std::move(wait)),
                    std::make_unique<RecordingPowerRequest>(power, sim),
                    std::make_unique<RecordingTaskbarButton>(taskbar), nullptr),
        m_failThreadCreation(failThreadCreation),
        m_small(small) {}

  std::atomic<HWND> window{nullptr};
  std::atomic<DWORD> workerId{0};

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CTalvornDlg::OnInitDialog();
    if (m_small) session.config = smallConfig();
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
  bool m_small;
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
  const std::vector<std::string> power = {"acquire after 1 reports", "release after 1 reports"};
  EXPECT_EQ(dialog.power.calls(), power);
  EXPECT_EQ(dialog.taskbar.calls(), std::vector<std::string>{});
}

TEST(DialogTest, CloseRequestsAreRefusedWhileTheWorkerRuns) {
  CSimDevice sim(simSettingsFor(shippedConfig()));
  SimFaults faults;
  faults.perCommand.push_back({SimFaultType::Refuse, SimCommand::Erase, -1});
  faults.reportTimeMs = 400;  // time that passes only when the test lets it
  sim.setFaults(faults);
  HeldClock clock;
  TestDialog dialog(sim, false, /*small=*/false, clock.wait());
  DialogRun run = runDialog(dialog, [&](HWND hDlg) {
    click(hDlg, IDC_BUTTON_CONNECT);
    // The worker's first report then waits for the test: it runs all
    // through the close requests below.
    clock.hold();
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
    // The timer's ticks show the running update on the taskbar button
    // before the worker goes on.
    EXPECT_TRUE(waitUntil([&] { return dialog.taskbar.calls().size() >= 2; }));
    clock.release();

    ASSERT_TRUE(waitUntil([&] { return messageBoxOf(hDlg) != nullptr; }));
    std::vector<std::wstring> lines = logLines(hDlg);
    EXPECT_EQ(lines.back(), L"Device erase flash error(1135)");
    ::PostMessageW(messageBoxOf(hDlg), WM_COMMAND, IDOK, 0);
    // The next timer tick gives Browse and Connect back.
    ASSERT_TRUE(waitUntil([&] { return enabled(hDlg, IDC_BUTTON_CONNECT); }));
    EXPECT_TRUE(enabled(hDlg, IDC_BUTTON_BROWSE));
    EXPECT_FALSE(enabled(hDlg, IDC_BUTTON_UPDATE));
    // The start code, then three refused erase attempts.
    const std::vector<std::string> power = {"acquire after 1 reports", "release after 4 reports"};
    EXPECT_EQ(dialog.power.calls(), power);
    // The failure stays on the taskbar button until the user goes on.
    const std::vector<std::string> failed = {"normal", "value 0/1000", "error"};
    EXPECT_EQ(dialog.taskbar.calls(), failed);
    click(hDlg, IDC_BUTTON_CONNECT);
    std::vector<std::string> cleared = failed;
    cleared.push_back("none");
    EXPECT_EQ(dialog.taskbar.calls(), cleared);
    ::SendMessageW(hDlg, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(run.cameUp);
  EXPECT_TRUE(run.closed);
}

TEST(DialogTest, ASuccessfulUpdateHoldsThePowerRequestAndShowsItsProgressOnTheTaskbar) {
  CSimDevice sim(simSettingsFor(smallConfig()));
  SimFaults faults;
  faults.reportTimeMs = 20;  // a few timer ticks during the download
  sim.setFaults(faults);
  TestDialog dialog(sim, false, /*small=*/true);
  DialogRun run = runDialog(dialog, [&](HWND hDlg) {
    click(hDlg, IDC_BUTTON_CONNECT);
    ASSERT_TRUE(enabled(hDlg, IDC_BUTTON_UPDATE));
    click(hDlg, IDC_BUTTON_UPDATE);
    ASSERT_TRUE(waitUntil([&] { return messageBoxOf(hDlg) != nullptr; }));
    EXPECT_EQ(logLines(hDlg).back().rfind(L"Update complete. New version is ", 0), 0u);
    // The first tick after the worker ended lets the computer sleep again,
    // while the final message still waits for the user.
    ASSERT_TRUE(waitUntil([&] { return enabled(hDlg, IDC_BUTTON_CONNECT); }));
    EXPECT_NE(messageBoxOf(hDlg), nullptr);
    // Start code, erase, 16 data blocks, get version, end.
    const std::vector<std::string> power = {"acquire after 1 reports", "release after 20 reports"};
    EXPECT_EQ(dialog.power.calls(), power);

    const std::vector<std::string> taskbar = dialog.taskbar.calls();
    ASSERT_GE(taskbar.size(), 3u);
    EXPECT_EQ(taskbar.front(), "normal");
    EXPECT_EQ(taskbar.back(), "none");
    // In between, the progress as the ticks saw it, never going back, and
    // the whole image by the end (the three-second pause has ticks of its own).
    int last = -1;
    for (size_t i = 1; i + 1 < taskbar.size(); ++i) {
      int value = -1;
      ASSERT_EQ(std::sscanf(taskbar[i].c_str(), "value %d/1000", &value), 1) << taskbar[i];
      EXPECT_GT(value, last) << taskbar[i];
      last = value;
    }
    EXPECT_EQ(last, 1000);
    ::PostMessageW(messageBoxOf(hDlg), WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return messageBoxOf(hDlg) == nullptr; }));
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

// The dialog as the screen's DPI lays it out (wine: LogPixels). The stage
// runs this at several settings and names the one it set in
// UPDATER_EXPECT_DPI (required), so that a setting that did not take fails
// here.
TEST(DialogLayoutTest, EveryControlFitsTheDialogAndShowsItsWholeText) {
  CSimDevice sim(simSettingsFor(shippedConfig()));
  TestDialog dialog(sim, false);
  DialogRun run = runDialog(dialog, [&](HWND hDlg) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    const char* expected = std::getenv("UPDATER_EXPECT_DPI");
    ASSERT_NE(expected, nullptr) << "UPDATER_EXPECT_DPI names the DPI the session was set to";
    EXPECT_EQ(dpi, std::atoi(expected));
    std::printf("dialog laid out at %d DPI\n", dpi);

    RECT client;
    ::GetClientRect(hDlg, &client);
    const int ids[] = {IDC_EDIT_PATH,  IDC_BUTTON_BROWSE, IDC_LIST_LOG,      IDC_BUTTON_UPDATE,
                       IDC_PROGRESS,   IDC_STATIC_TIME,   IDC_BUTTON_CONNECT};
    std::vector<RECT> placed;
    for (int id : ids) {
      HWND control = ::GetDlgItem(hDlg, id);
      ASSERT_NE(control, nullptr) << id;
      RECT rect;
      ::GetWindowRect(control, &rect);
      ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rect), 2);
      EXPECT_GE(rect.left, client.left) << id;
      EXPECT_GE(rect.top, client.top) << id;
      EXPECT_LE(rect.right, client.right) << id;
      EXPECT_LE(rect.bottom, client.bottom) << id;
      for (const RECT& other : placed) {
        RECT overlap;
        EXPECT_FALSE(::IntersectRect(&overlap, &rect, &other)) << id << " overlaps another control";
      }
      placed.push_back(rect);

      // The text in the control's own font, inside its client area.
      wchar_t text[64] = {};
      ::GetWindowTextW(control, text, 64);
      HDC dc = ::GetDC(control);
      HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0));
      HGDIOBJ previous = ::SelectObject(dc, font);
      SIZE extent{};
      const wchar_t* sample = text[0] != 0 ? text : L"Xg";
      ::GetTextExtentPoint32W(dc, sample, static_cast<int>(wcslen(sample)), &extent);
      TEXTMETRICW metrics{};
      ::GetTextMetricsW(dc, &metrics);
      ::SelectObject(dc, previous);
      ::ReleaseDC(control, dc);
      RECT inside;
      ::GetClientRect(control, &inside);
      EXPECT_LT(extent.cx, inside.right) << id << ": text " << extent.cx << " wide";
      EXPECT_LE(extent.cy, inside.bottom) << id << ": text " << extent.cy << " high";
      if (id == IDC_LIST_LOG) {
        const LRESULT item = ::SendMessageW(control, LB_GETITEMHEIGHT, 0, 0);
        EXPECT_GE(item, metrics.tmHeight) << "log lines are cut";
      }
    }
    // The font follows the DPI: 8 points are 8/72 of an inch high.
    HWND browse = ::GetDlgItem(hDlg, IDC_BUTTON_BROWSE);
    HDC dc = ::GetDC(browse);
    HGDIOBJ previous =
        ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(browse, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, previous);
    ::ReleaseDC(browse, dc);
    const int emHeight = metrics.tmHeight - metrics.tmInternalLeading;
    EXPECT_NEAR(emHeight, 8 * dpi / 72, 2) << "the dialog's font did not scale with the DPI";
    ::SendMessageW(hDlg, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(run.cameUp);
  EXPECT_TRUE(run.closed);
}

}  // namespace
