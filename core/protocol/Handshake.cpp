#include "core/protocol/Handshake.h"

#include "core/protocol/ConfiguredDevice.h"
#include "core/protocol/Packets.h"
#include "core/protocol/RunCommand.h"

namespace {

constexpr const char* kNotFoundLine = "Can't find device";
constexpr const char* kNotFoundMessage = "Can't find device, please connect device!";

void reportNotFound(UpdaterSession& session, IUpdaterWindow& window) {
  if (session.platform == Platform::Windows) {
    window.messageBox(kNotFoundMessage);
    window.showLog(kNotFoundLine);
  } else {
    window.showLog(kNotFoundLine);
    window.alert(session.msgTitle, kNotFoundMessage);
  }
}

void reportAccepted(UpdaterSession& session, IUpdaterWindow& window, const Report& reply) {
  const std::string version =
      versionText(reply, session.config.m_BinSection, session.platform);
  window.showLog("");
  window.showLog((session.platform == Platform::Windows ? "Current version: v"
                                                        : "Current version: V") +
                 version);
  if (session.binBuffer.m_iBufferSize != 0 && session.isVerifyed) window.setUpdateEnabled(true);
}

void reportExhausted(UpdaterSession& session, IUpdaterWindow& window) {
  const CommandMessages& messages = commandMessages(Command::Start, session.platform);
  const std::string line = siteMessage(messages.finalMessage, messages.finalSite);
  if (session.platform == Platform::Windows) {
    window.showLog(line);
    window.messageBox(line);
  } else {
    window.setUpdateEnabled(false);
    window.showLog(line);
    window.alert(session.msgTitle, line);
  }
}

}  // namespace

bool connectDevice(UpdaterSession& session, CHIDDevice& device, IUpdaterWindow& window) {
  const UpdaterConfig& config = session.config;
  bool accepted = false;
  if (openConfiguredDevice(device, config) <= 0) {
    reportNotFound(session, window);
  } else {
    session.exchange.opened();
    Report reply{};
    accepted = runCommand(device, session.exchange, makeCommandReport(code::kStart), Command::Start,
                          config.m_ErrorReTryCount, config.m_TimeoutTime, session.platform, window,
                          reply) == CommandResult::Accepted;
    if (accepted) {
      reportAccepted(session, window, reply);
    } else {
      reportExhausted(session, window);
    }
  }
  // A macOS device object belongs to its thread; the worker opens its own.
  if (session.platform == Platform::Mac) device.close();
  return accepted;
}
