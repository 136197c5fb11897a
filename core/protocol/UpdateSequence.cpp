#include "core/protocol/UpdateSequence.h"

#include <algorithm>
#include <cstring>

#include "core/image/VerifyBin.h"
#include "core/protocol/ConfiguredDevice.h"
#include "core/protocol/Packets.h"
#include "core/protocol/RunCommand.h"

namespace {

constexpr int kSuccessPauseMs = 3000;

// The 16 bytes of a block. Bytes that lie outside the image (a last block
// past its end, or a section that points outside it) read as erased flash.
void readBlock(const CBinBuffer& image, int64_t start, uint8_t block[16]) {
  std::memset(block, 0xFF, 16);
  const int64_t size = image.m_iBufferSize;
  const int64_t from = std::max<int64_t>(start, 0);
  const int64_t to = std::min<int64_t>(start + 16, size);
  if (from < to) std::memcpy(block + (from - start), image.m_pBuffer + from, static_cast<size_t>(to - from));
}

class UpdateRun {
 public:
  UpdateRun(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window)
      : session_(session), config_(session.config), device_(device), window_(window),
        windows_(session.platform == Platform::Windows) {}

  // Erase, download, get version, end. On success `version` holds the
  // device's version text and `differs` says whether it is another than the
  // image's (there is nothing to compare when no section has version bytes).
  bool run(std::string& version, bool& differs, Command& failed) {
    Report reply{};
    failed = Command::Erase;
    if (!command(makeCommandReport(code::kErase), Command::Erase, reply)) return false;
    failed = Command::Data;
    if (!download()) return false;
    failed = Command::GetVersion;
    if (!command(makeCommandReport(code::kGetVersion), Command::GetVersion, reply)) return false;
    const std::vector<uint8_t> device = versionBytes(reply, config_.m_BinSection);
    const std::vector<uint8_t> image = imageVersionBytes(session_.binBuffer, config_);
    version = versionText(device, session_.platform);
    differs = device != image;
    session_.imageVersion = versionText(image, session_.platform);
    failed = Command::End;
    return command(makeCommandReport(code::kEnd), Command::End, reply);
  }

 private:
  bool command(const Report& report, Command which, Report& reply) {
    return runCommand(device_, session_.exchange, report, which, config_.m_ErrorReTryCount,
                      config_.m_TimeoutTime, session_.platform, window_, reply) ==
           CommandResult::Accepted;
  }

  bool download() {
    const std::vector<BinSection>& sections = config_.m_BinSection;
    if (sections.empty()) return true;
    const double share = 1000.0 / static_cast<double>(sections.size());
    double progress = 0.0;
    for (const BinSection& section : sections) {
      if (section.size <= 0) continue;
      const double increment = share / (section.size * 0.0625);
      uint16_t counter = 0;
      for (int64_t offset = 0; offset < section.size; offset += 16) {
        uint8_t block[16];
        readBlock(session_.binBuffer, int64_t{section.binStartAddr} + offset, block);
        const uint32_t address = static_cast<uint32_t>(section.mcuStartAddr) + static_cast<uint32_t>(offset);
        const Report report = makeDataReport(address, counter, block);
        const uint16_t next = static_cast<uint16_t>(counter + 1);
        const uint16_t following = next < config_.m_iBlockCount ? next : 0;
        Report reply{};
        if (!command(report, Command::Data, reply)) return false;
        progress += increment;
        session_.progress.store(progress);
        if (windows_) window_.setProgressPos(static_cast<int>(progress));
        counter = following;
      }
    }
    return true;
  }

  UpdaterSession& session_;
  const UpdaterConfig& config_;
  CHIDDevice& device_;
  IUpdaterWindow& window_;
  const bool windows_;
};

std::string finalLine(Command command, Platform platform) {
  const CommandMessages& messages = commandMessages(command, platform);
  return siteMessage(messages.finalMessage, messages.finalSite);
}

// What the device said before its end was accepted, published with the flag.
void endAccepted(UpdaterSession& session, const std::string& version, bool differs) {
  session.newVersion = version;
  session.versionDiffers = differs;
  session.endAccepted.store(true);
}

bool runWindows(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window,
                const WaitFn& wait) {
  std::string version;
  bool differs = false;
  Command failed = Command::Erase;
  if (!UpdateRun(session, device, window).run(version, differs, failed)) {
    const std::string line = finalLine(failed, Platform::Windows);
    window.setUpdateEnabled(false);
    session.isUpdating.store(false);
    window.showLog(line);
    window.messageBox(line);
    return false;
  }
  endAccepted(session, version, differs);
  wait(kSuccessPauseMs);
  const std::string line = updateEndLine(session);
  session.updateSucceeded = !differs;
  session.isUpdating.store(false);
  window.showLog(line);
  window.messageBox(line);
  window.setUpdateEnabled(false);
  return !differs;
}

bool runMac(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window,
            const WaitFn& wait) {
  const UpdaterConfig& config = session.config;
  session.badgeText = "Error";
  if (openConfiguredDevice(device, config) <= 0) {
    window.systemLog(siteMessage("Can't connect to device(%d)", 1011));
    session.msgContext = siteMessage("Can't connect to device(%d)", 1014);
    session.isUpdating.store(false);
    return false;
  }
  session.exchange.opened();
  session.progress.store(0.0);

  std::string version;
  bool differs = false;
  Command failed = Command::Erase;
  if (!UpdateRun(session, device, window).run(version, differs, failed)) {
    const std::string line = finalLine(failed, Platform::Mac);
    window.setUpdateEnabled(false);
    window.showLog(line);
    session.msgContext = line;
    session.isUpdating.store(false);
    device.close();
    return false;
  }
  endAccepted(session, version, differs);
  wait(kSuccessPauseMs);
  const std::string line = updateEndLine(session);
  session.msgContext = line;
  window.showLog(line);
  window.setUpdateEnabled(false);
  // Another version is no success: the badge keeps "Error".
  if (!differs) session.badgeText = "Complete!";
  session.updateSucceeded = !differs;
  session.isUpdating.store(false);
  device.close();
  return !differs;
}

}  // namespace

std::string updateCompleteLine(const std::string& newVersion) {
  return "Update complete. New version is " + newVersion;
}

std::string versionMismatchText(const std::string& deviceVersion, const std::string& imageVersion) {
  return "written, but the device reports version " + deviceVersion + ", not the image's " + imageVersion;
}

std::string versionMismatchLine(const std::string& deviceVersion, const std::string& imageVersion) {
  return "Update " + versionMismatchText(deviceVersion, imageVersion);
}

std::string updateEndLine(const UpdaterSession& session) {
  return session.versionDiffers ? versionMismatchLine(session.newVersion, session.imageVersion)
                                : updateCompleteLine(session.newVersion);
}

void beginUpdate(UpdaterSession& session) {
  session.progress.store(0.0);
  session.updateSucceeded = false;
  session.endAccepted.store(false);
  session.newVersion.clear();
  session.imageVersion.clear();
  session.versionDiffers = false;
  session.msgContext.clear();
  session.badgeText.clear();
  session.isUpdating.store(true);
}

bool runUpdate(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window,
               const WaitFn& wait) {
  return session.platform == Platform::Windows ? runWindows(session, device, window, wait)
                                               : runMac(session, device, window, wait);
}
