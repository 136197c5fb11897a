#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/win/LinuxHostedDevice.h"
#include "transport/loopback/LoopbackHIDDevice.h"

namespace {

constexpr int kTimeoutMs = 5000;

std::vector<unsigned char> command(unsigned char code) {
  std::vector<unsigned char> report(CHIDDevice::kReportSize, 0);
  report[0] = 0x55;
  report[1] = 0x4F;
  report[2] = code;
  return report;
}

// The Windows program's Winsock side against a device model running as a
// Linux process: ids on connecting, then one reply per command report.
TEST(LinuxDeviceFromWine, ExchangesReportsWithTheDeviceOnLinux) {
  const char* port = std::getenv(kLinuxDevicePortVariable);
  ASSERT_NE(port, nullptr) << kLinuxDevicePortVariable << " is not set; scripts/test windows sets it";
  CLoopbackHIDDevice device(static_cast<uint16_t>(std::atoi(port)));

  EXPECT_EQ(device.open(kLinuxDeviceVid, kLinuxDevicePid + 1, kTimeoutMs), 0);
  ASSERT_EQ(device.open(kLinuxDeviceVid, kLinuxDevicePid, kTimeoutMs), 1);

  const std::vector<unsigned char> start = command(0xC4);
  ASSERT_EQ(device.send(start.data(), CHIDDevice::kReportSize), CHIDDevice::kReportSize);
  std::vector<unsigned char> reply(CHIDDevice::kReportSize, 0);
  ASSERT_EQ(device.recv(reply.data(), CHIDDevice::kReportSize), CHIDDevice::kReportSize);
  EXPECT_EQ(reply[0], 0x55);
  EXPECT_EQ(reply[1], 0x49);
  EXPECT_EQ(reply[2], 0xF4);  // start code accepted
}

}  // namespace
