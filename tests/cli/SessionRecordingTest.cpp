#include <gtest/gtest.h>

#include <string>

#include "cli/run/SessionRecording.h"

namespace {

// One file per device in the folder --record names: the names come from
// the device, so whatever it calls itself must stay one plain file there.
TEST(SessionRecording, EachDeviceGetsAPlainFileName) {
  struct Case {
    const char* path;
    const char* serial;
    const char* file;
  };
  const Case cases[] = {
      {"sim:1", "SIM0001", "SIM0001.jsonl"},
      {"/dev/hidraw3", "", "_dev_hidraw3.jsonl"},
      {"\\\\?\\hid#vid_1234&pid_5678#7&1a2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", "",
       "____hid_vid_1234_pid_5678_7_1a2b_0_0000__4d1e55b2-f16f-11cf-88cb-001111000030_.jsonl"},
      {"tcp:4100", "", "tcp_4100.jsonl"},
      {"hid", "../../etc/passwd", "_._.._etc_passwd.jsonl"},
      {"hid", "..", "_..jsonl"},
      {"hid", "caf\xc3\xa9 1", "caf___1.jsonl"},
      {"", "", "device.jsonl"},
      {"hid", "NUL", "_NUL.jsonl"},
      {"hid", "com7", "_com7.jsonl"},
      {"hid", "COM10", "COM10.jsonl"},
      {"hid", "CONSOLE", "CONSOLE.jsonl"},
  };
  for (const Case& c : cases) {
    HIDDeviceInfo device;
    device.path = c.path;
    device.serial = c.serial;
    EXPECT_EQ(recordingFileName(device), c.file) << c.path << " " << c.serial;
  }
  HIDDeviceInfo longSerial;
  longSerial.serial = std::string(300, 'x');
  EXPECT_EQ(recordingFileName(longSerial), std::string(100, 'x') + ".jsonl");
}

}  // namespace
