#include "RunCommand.h"

namespace {

enum class ReadOutcome { Got, Failed };

// Windows counts a read that brought nothing within the time-out as failed;
// macOS only a device that is gone, and rates the zeroed reply of a timed-out
// read as unrecognised.
ReadOutcome readReply(CHIDDevice& device, Platform platform, Report& reply) {
  reply.fill(0);
  const int got = device.recv(reply.data(), static_cast<int>(reply.size()));
  const bool failed = platform == Platform::Windows ? got <= 0 : got < 0;
  return failed ? ReadOutcome::Failed : ReadOutcome::Got;
}

}  // namespace

CommandResult runCommand(CHIDDevice& device, const Report& report, Command command,
                         int attempts, Platform platform, IMessageLog& log, Report& reply) {
  const CommandMessages& messages = commandMessages(command, platform);
  // Fewer than one attempt sends nothing (also a negative count, which would
  // otherwise never count down to zero).
  for (int left = attempts; left > 0; --left) {
    const int reportSize = static_cast<int>(report.size());
    if (device.send(report.data(), reportSize) != reportSize) {
      log.showLog(siteMessage(messages.sendFailed, messages.sendFailedSite));
      continue;
    }
    Report answer{};
    if (readReply(device, platform, answer) == ReadOutcome::Failed) {
      log.showLog(siteMessage(messages.readFailed, messages.readFailedSite));
      continue;
    }
    switch (checkReply(answer, command, platform)) {
      case ReplyResult::Accepted:
        reply = answer;
        return CommandResult::Accepted;
      case ReplyResult::Refused:
        log.showLog(siteMessage(messages.refused, messages.refusedSite));
        break;
      case ReplyResult::Unrecognised:
        log.showLog(siteMessage(messages.unrecognised, messages.unrecognisedSite));
        break;
    }
  }
  return CommandResult::Exhausted;
}
