#include "core/config/UpdaterConfig.h"

UpdaterConfig initialConfig(Platform platform) {
  UpdaterConfig config;
  if (platform == Platform::Windows) {
    // What the Windows dialog shows and uses when the document cannot be
    // loaded: its template's caption and a workable exchange with the device.
    config.m_DeviceName = "Updater";
    config.m_TimeoutTime = 1000;
    config.m_ErrorReTryCount = 2;
  }
  return config;
}
