#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/config/UpdaterConfig.h"
#include "core/image/BinBuffer.h"
#include "core/log/Platform.h"
#include "core/protocol/ExchangeState.h"

// The whole state of the updater, owned by the front-end object (the Windows
// dialog, the macOS application delegate, the command-line front-end) for
// the life of the program.
//
// Shared with the update worker: isUpdating and progress are atomics. The
// worker writes updateSucceeded, msgContext and badgeText before it clears
// isUpdating, which is its last write; the user-interface thread reads them
// only after it has seen the flag cleared.
struct UpdaterSession {
  explicit UpdaterSession(Platform p) : platform(p), config(initialConfig(p)) {}

  const Platform platform;
  UpdaterConfig config;
  CBinBuffer binBuffer;
  bool isVerifyed = false;
  bool debug = false;

  std::atomic<bool> isUpdating{false};
  std::atomic<double> progress{0.0};  // 0..1000, what the device acknowledged
  // How the last update ended, for what the front-end shows beside its
  // window (the Windows taskbar button).
  bool updateSucceeded = false;
  // The device connection's reply pairing, from its open (by Connect, or by
  // the macOS worker) through every command sent on it.
  ExchangeState exchange;
  // Set once the device has accepted the end code, before the pause and the
  // final message: from then on the device holds the new image whatever
  // happens to this program. newVersion (the version the device reported),
  // imageVersion (the image's version bytes) and versionDiffers are written
  // before the flag and read only after it is seen set.
  std::atomic<bool> endAccepted{false};
  std::string newVersion;
  std::string imageVersion;
  // The device read back other version bytes than the image carries: it
  // took every block and the end code, yet does not run this image.
  bool versionDiffers = false;

  // macOS only.
  std::string msgTitle{"Firmware Updater"};  // message text of the alerts
  std::string msgContext;                    // the worker's final message
  std::string badgeText;                     // the Dock badge
};
