#pragma once

#include "HIDDevice.h"
#include "MessageLog.h"
#include "Packets.h"
#include "Platform.h"

// The per-attempt and final messages of one command, with the platform's
// site numbers already chosen.
struct CommandMessages {
  const char* sendFailed;   // e.g. "Write start code fail(%d)"
  int sendFailedSite;
  const char* readFailed;
  int readFailedSite;
  const char* refused;
  int refusedSite;
  const char* unrecognised;
  int unrecognisedSite;
  const char* finalMessage;
  int finalSite;
};

const CommandMessages& commandMessages(Command command, Platform platform);

// "text(%d)" with its site number, the way every failure line is made.
std::string siteMessage(const char* format, int site);

enum class CommandResult { Accepted, Exhausted };

// Sends `report` and reads one reply, up to `attempts` times, logging one line
// per failed attempt. On Accepted, `reply` holds the accepted reply.
CommandResult runCommand(CHIDDevice& device, const Report& report, Command command,
                         int attempts, Platform platform, IMessageLog& log, Report& reply);
