#include "core/protocol/RunCommand.h"

namespace {

enum class ReadOutcome { Got, Failed };

// Windows counts a read that brought nothing within the time-out as failed;
// macOS only a device that is gone, and rates the zeroed reply of a timed-out
// read as unrecognised.
ReadOutcome readReply(CHIDDevice& device, Platform platform, Report& reply, bool& nothingInTime) {
  reply.fill(0);
  const int got = device.recv(reply.data(), static_cast<int>(reply.size()));
  nothingInTime = got == 0;
  const bool failed = platform == Platform::Windows ? got <= 0 : got < 0;
  return failed ? ReadOutcome::Failed : ReadOutcome::Got;
}

}  // namespace

int lateReplyGraceMs(int timeoutMs) {
  if (timeoutMs <= 0) return 0;
  return timeoutMs < kLateReplyGraceCapMs ? timeoutMs : kLateReplyGraceCapMs;
}

CommandResult runCommand(CHIDDevice& device, ExchangeState& exchange, const Report& report,
                         Command command, int attempts, int timeoutMs, Platform platform,
                         IMessageLog& log, Report& reply) {
  const CommandMessages& messages = commandMessages(command, platform);
  // Fewer than one attempt sends nothing (also a negative count, which would
  // otherwise never count down to zero).
  bool lastReadGotNothing = false;
  for (int left = attempts; left > 0; --left) {
    // What is waiting now answers nothing this attempt sends; ExchangeState
    // says when something can be. After a read that got nothing in time, the
    // answer to that attempt may still be on its way: it is awaited and
    // dropped here, so that it cannot be read as the answer to this one.
    // Only attempts after one that failed pay for the wait.
    if (exchange.discardBeforeSend()) {
      device.discardPending(lastReadGotNothing ? lateReplyGraceMs(timeoutMs) : 0);
    }
    lastReadGotNothing = false;
    const int reportSize = static_cast<int>(report.size());
    if (device.send(report.data(), reportSize) != reportSize) {
      exchange.missed();
      log.showLog(siteMessage(messages.sendFailed, messages.sendFailedSite));
      continue;
    }
    Report answer{};
    const ReadOutcome read = readReply(device, platform, answer, lastReadGotNothing);
    // macOS rates a read that got nothing as a zeroed reply, which is
    // unrecognised: the exchange missed either way.
    if (read == ReadOutcome::Failed || lastReadGotNothing) exchange.missed();
    if (read == ReadOutcome::Failed) {
      log.showLog(siteMessage(messages.readFailed, messages.readFailedSite));
      continue;
    }
    switch (checkReply(answer, command, platform)) {
      case ReplyResult::Accepted:
        exchange.answered();
        reply = answer;
        return CommandResult::Accepted;
      case ReplyResult::Refused:
        exchange.answered();
        log.showLog(siteMessage(messages.refused, messages.refusedSite));
        break;
      case ReplyResult::Unrecognised:
        exchange.missed();
        log.showLog(siteMessage(messages.unrecognised, messages.unrecognisedSite));
        break;
    }
  }
  return CommandResult::Exhausted;
}
