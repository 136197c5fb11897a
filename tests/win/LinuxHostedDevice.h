#pragma once

// The simulated device that the test stage hosts on Linux (LinuxDeviceHost)
// for the cross-built tests under wine to reach over 127.0.0.1. The stage
// puts its port into this environment variable.
constexpr const char* kLinuxDevicePortVariable = "UPDATER_LINUX_DEVICE_PORT";
constexpr int kLinuxDeviceVid = 0x5A3C;
constexpr int kLinuxDevicePid = 0x7C21;
