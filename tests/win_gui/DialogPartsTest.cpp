// The dialog's small rules: the elapsed-time text, the debug switch, the
// lookup of the configuration resource and what the taskbar button shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingWindow.h"
#include "win/CommandLine.h"
#include "win/ConfigResource.h"
#include "win/ElapsedTime.h"
#include "win/TaskbarProgress.h"

namespace {

TEST(ElapsedTimeTest, MinutesAndSecondsFromTwoTicks) {
  struct Case {
    DWORD start;
    DWORD now;
    const wchar_t* text;
  };
  // The elapsed time is the unsigned 32-bit difference of the two ticks, cut down to whole
  // seconds. In the first wrapped case, 0x3E8 minus 0xFFFFFC18 is 2000 modulo 2^32, so 00:02. In
  // the second, 0xEA5F is 59999 and the step from 0xFFFFFFFF to 0 adds one, which makes 60000 ms,
  // a full minute.
  const Case cases[] = {
      {1000, 1000, L"00:00"},
      {1000, 1999, L"00:00"},  // the whole first second shows 00:00
      {1000, 2000, L"00:01"},
      {0, 59999, L"00:59"},
      {0, 61000, L"01:01"},
      {0, 5999999, L"99:59"},
      {0, 6000000, L"100:00"},  // minutes are not cut to two digits
      {0xFFFFFC18, 0x000003E8, L"00:02"},  // the tick counter wrapped
      {0xFFFFFFFF, 0x0000EA5F, L"01:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elapsedText(c.start, c.now), c.text) << c.start << " -> " << c.now;
  }
}

TEST(CommandLineTest, OnlyAnExactFirstArgumentSwitchesDebugOn) {
  struct Case {
    const wchar_t* commandLine;
    bool debug;
  };
  // The first argument is the one after the program name. Quotes group text but are not part of
  // it, so "-debug" in quotes still matches, while a space inside the quotes does count and spoils
  // the match. Case matters, and a match in second place is not looked at.
  const Case cases[] = {
      {L"updater-win.exe -debug", true},
      {L"\"C:\\Program Files\\Updater\\updater-win.exe\" -debug", true},
      {L"updater-win.exe -debug extra", true},
      {L"updater-win.exe \"-debug\"", true},
      {L"updater-win.exe", false},
      {L"updater-win.exe other -debug", false},
      {L"updater-win.exe -Debug", false},
      {L"updater-win.exe -DEBUG", false},
      {L"updater-win.exe /debug", false},
      {L"updater-win.exe -debugx", false},
      {L"updater-win.exe \"-debug \"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debugSwitchGiven(c.commandLine), c.debug) << c.commandLine;
  }
}

TEST(ConfigResourceTest, AModuleWithoutTheDocumentLogsOneLine) {
  UpdaterConfig config = initialConfig(Platform::Windows);
  RecordingWindow log;
  // kernel32.dll is loaded in every Windows process, so the handle is there without loading
  // anything. GetModuleHandleW adds no reference, so there is nothing to free.
  EXPECT_FALSE(loadConfigResource(::GetModuleHandleW(L"kernel32.dll"), config, log));
  EXPECT_EQ(log.logLines(), std::vector<std::string>{"Can't find config resource"});
  // A failed load must leave the device name that the configuration had before.
  EXPECT_EQ(config.m_DeviceName, "Updater");
}

TEST(ConfigResourceTest, TheProgramsOwnDocumentIsTheDevicesOne) {
  UpdaterConfig config = initialConfig(Platform::Windows);
  RecordingWindow log;
  // A null name gives the module of the running program, so this test needs the configuration
  // resource linked into the test executable itself. The checks below mean nothing without a
  // loaded document, hence the ASSERT.
  ASSERT_TRUE(loadConfigResource(::GetModuleHandleW(nullptr), config, log));
  EXPECT_EQ(config.m_DeviceName, "Dravel 8 Pro Firmware");
  EXPECT_EQ(config.m_ScriptVersion, "3.4");
  EXPECT_EQ(config.m_iPID, 0x7C21u);
  // This has to stop the test: with a single line, size() - 2 would wrap to a huge index in the
  // next check.
  ASSERT_GE(log.logLines().size(), 2u);
  EXPECT_EQ(log.logLines()[log.logLines().size() - 2], "");
  EXPECT_EQ(log.logLines().back(), " ");
}

// Puts states and values as text into one list, so that a comparison also checks their order
// against each other. The unnamed namespace keeps it apart from the class of the same name in
// DialogTest.cpp.
class RecordingTaskbarButton : public ITaskbarButton {
 public:
  void attach(HWND) override {}
  void setState(TBPFLAG state) override {
    calls.push_back(state == TBPF_NORMAL ? "normal" : state == TBPF_ERROR ? "error"
                    : state == TBPF_NOPROGRESS ? "none" : "other state");
  }
  void setValue(ULONGLONG completed, ULONGLONG total) override {
    calls.push_back(std::to_string(completed) + "/" + std::to_string(total));
  }
  std::vector<std::string> calls;
};

// Timer ticks as the dialog makes them: "u N" while the worker runs at
// progress N, "ok" and "failed" at the first tick after it ended, "clear"
// when the user goes on.
TEST(TaskbarProgressTest, WhatTheButtonShowsOverUpdates) {
  struct Case {
    const char* name;
    std::vector<std::string> ticks;
    std::vector<std::string> calls;
  };
  // Only changes reach the button. In the first case "u 0" gives "normal" and "0/1000", its repeat
  // gives nothing, "u 375" gives just the value, and "ok" gives "none". What was shown last must
  // not outlive an update: after "ok", a second "u 1000" sends state and value again. With nothing
  // shown, "ok" and "clear" make no call, but "failed" still shows the error.
  const Case cases[] = {
      {"success", {"u 0", "u 0", "u 375", "u 1000", "u 1000", "ok"},
       {"normal", "0/1000", "375/1000", "1000/1000", "none"}},
      {"failure stays until the user goes on", {"u 0", "u 120", "failed", "clear", "clear"},
       {"normal", "0/1000", "120/1000", "error", "none"}},
      {"an update after a failure shows its own start",
       {"u 0", "u 120", "failed", "u 0", "u 500", "ok"},
       {"normal", "0/1000", "120/1000", "error", "normal", "0/1000", "500/1000", "none"}},
      {"an update after a success at the same position",
       {"u 1000", "ok", "u 1000", "ok"},
       {"normal", "1000/1000", "none", "normal", "1000/1000", "none"}},
      {"a worker that ended before the first tick", {"ok", "failed"}, {"error"}},
      {"idle dialog", {"clear", "clear"}, {}},
  };
  for (const Case& c : cases) {
    // Declared before the progress object that uses it, so it is destroyed after it.
    RecordingTaskbarButton button;
    TaskbarProgress progress(button);
    for (const std::string& tick : c.ticks) {
      // Any other word is read as "u N": substr(2) drops the "u " and "u 375" becomes 375.
      if (tick == "ok") progress.ended(true);
      else if (tick == "failed") progress.ended(false);
      else if (tick == "clear") progress.clear();
      else progress.updating(std::stoi(tick.substr(2)));
    }
    EXPECT_EQ(button.calls, c.calls) << c.name;
  }
}

// The shell's taskbar list as the button sees it: the calls that reached it,
// and how many references are still held.
class RecordingTaskbarList : public ITaskbarList3 {
 public:
  // COM requires the out pointer to be null when the interface is refused.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counter only records. Release never deletes, because the list is a local variable of the
  // test.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
  // The methods answering E_NOTIMPL are here because the interface is abstract; they add nothing
  // to `calls`.
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
  // The window's name goes into the entry, so a call for the wrong window fails the comparison.
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
    calls.push_back(windowName(window) + " " + std::to_string(completed) + "/" + std::to_string(total));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG state) override {
    calls.push_back(windowName(window) + (state == TBPF_NORMAL ? " normal" : state == TBPF_ERROR ? " error"
                                          : state == TBPF_NOPROGRESS ? " none" : " other state"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

  // A made-up handle that this class only compares. The cast to INT_PTR widens the number to
  // pointer size first.
  static HWND theWindow() { return reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234)); }
  static std::string windowName(HWND window) { return window == theWindow() ? "window" : "other window"; }

  std::vector<std::string> calls;
  long references = 1;  // the one the creating function hands over
};

// The creating functions below take no arguments, so they share these globals with the tests. Each
// test resets the count before it builds a button.
int g_creations = 0;
RecordingTaskbarList* g_created = nullptr;

ITaskbarList3* noTaskbarList() {
  ++g_creations;
  return nullptr;
}

// Hands over the list's initial reference without an AddRef, so one Release by the button brings
// the count to 0.
ITaskbarList3* recordingTaskbarList() {
  ++g_creations;
  return g_created;
}

// COM is not set up on this thread: a first initialisation succeeds. A
// thread left in the button's single-threaded apartment refuses another
// model instead.
bool comIsUninitialized() {
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Each successful CoInitializeEx needs its own CoUninitialize, also when it returned S_FALSE for
  // a thread already set up. A refused one must not be balanced, or it would undo somebody else's.
  if (SUCCEEDED(init)) ::CoUninitialize();
  return init == S_OK;
}

TEST(ShellTaskbarButtonTest, TheListIsCreatedAtTheFirstCallAndGetsEveryCallForTheWindow) {
  RecordingTaskbarList list;
  g_created = &list;
  g_creations = 0;
  {
    // The inner block destroys the button before the checks on references and COM that follow it.
    ShellTaskbarButton button(&recordingTaskbarList);
    button.attach(RecordingTaskbarList::theWindow());
    EXPECT_EQ(g_creations, 0) << "nothing is created before the first call";
    button.setState(TBPF_NORMAL);
    button.setValue(500, 1000);
    button.setState(TBPF_ERROR);
    EXPECT_EQ(g_creations, 1);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(list.calls, (std::vector<std::string>{"window normal", "window 500/1000", "window error"}));
  }
  // The count starts at 1, so 0 means exactly balanced: 1 would be a leaked reference, -1 one
  // release too many.
  EXPECT_EQ(list.references, 0) << "the button lets its list go";
  EXPECT_TRUE(comIsUninitialized()) << "the button's COM initialisation is undone";
  // The list dies with this test, so the global must not go on pointing to it.
  g_created = nullptr;
}

TEST(ShellTaskbarButtonTest, ASystemWithoutTheInterfaceIgnoresEveryCall) {
  // No window: this suite runs without a display. The shell refuses a call
  // for no window, which must be as harmless as having no shell at all.
  g_creations = 0;
  {
    ShellTaskbarButton missing(&noTaskbarList);
    missing.attach(nullptr);
    missing.setState(TBPF_NORMAL);
    missing.setValue(500, 1000);
    missing.setState(TBPF_ERROR);
    // Three calls follow the attach, but a null result has to be remembered after the first.
    EXPECT_EQ(g_creations, 1) << "asked once, not again at every call";
  }
  // COM must be left as it was even though no list was ever obtained.
  EXPECT_TRUE(comIsUninitialized());
  {
    // Whatever this system has (wine: a stub or nothing), the calls return
    // and the thread's COM is as it was before.
    ShellTaskbarButton shell;
    shell.attach(nullptr);
    shell.setState(TBPF_NORMAL);
    shell.setValue(500, 1000);
    shell.setState(TBPF_NOPROGRESS);
  }
  EXPECT_TRUE(comIsUninitialized());
}

}  // namespace
