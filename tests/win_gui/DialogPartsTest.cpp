// The dialog's small rules: the elapsed-time text, the debug switch and the
// lookup of the configuration resource.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/RecordingWindow.h"
#include "win/CommandLine.h"
#include "win/ConfigResource.h"
#include "win/ElapsedTime.h"

namespace {

TEST(ElapsedTimeTest, MinutesAndSecondsFromTwoTicks) {
  struct Case {
    DWORD start;
    DWORD now;
    const wchar_t* text;
  };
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
  EXPECT_FALSE(loadConfigResource(::GetModuleHandleW(L"kernel32.dll"), config, log));
  EXPECT_EQ(log.logLines(), std::vector<std::string>{"Can't find config resource"});
  EXPECT_EQ(config.m_DeviceName, "Updater");
}

TEST(ConfigResourceTest, TheProgramsOwnDocumentIsTheDevicesOne) {
  UpdaterConfig config = initialConfig(Platform::Windows);
  RecordingWindow log;
  ASSERT_TRUE(loadConfigResource(::GetModuleHandleW(nullptr), config, log));
  EXPECT_EQ(config.m_DeviceName, "Dravel 8 Pro Firmware");
  EXPECT_EQ(config.m_ScriptVersion, "3.4");
  EXPECT_EQ(config.m_iPID, 0x7C21u);
  ASSERT_GE(log.logLines().size(), 2u);
  EXPECT_EQ(log.logLines()[log.logLines().size() - 2], "");
  EXPECT_EQ(log.logLines().back(), " ");
}

}  // namespace
