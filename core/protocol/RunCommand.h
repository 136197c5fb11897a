#pragma once

#include "core/log/MessageLog.h"
#include "core/log/Platform.h"
#include "core/protocol/ExchangeState.h"
#include "core/protocol/Packets.h"
#include "transport/HIDDevice.h"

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
// `timeoutMs` is the time-out the device was opened with; `exchange` is the
// connection's state (ExchangeState.h), kept from one command to the next.
//
// Replies carry nothing that names their report, so a reply that comes after
// its read gave up would otherwise answer the next report sent. While the
// connection is not settled, the reports already waiting are dropped before
// every send, and after a read that brought nothing in time, before the
// report goes out again, the late answer is awaited for
// lateReplyGraceMs(timeoutMs) and dropped, so that it cannot be taken for the
// answer to the next attempt. An answer later than that still pairs with the
// wrong report; no host can tell it apart.
CommandResult runCommand(CHIDDevice& device, ExchangeState& exchange, const Report& report,
                         Command command, int attempts, int timeoutMs, Platform platform,
                         IMessageLog& log, Report& reply);

// The wait for a late answer: the time-out itself, but never more than
// kLateReplyGraceCapMs, so that a long configured time-out does not double
// the time a silent device takes to fail.
constexpr int kLateReplyGraceCapMs = 2000;
int lateReplyGraceMs(int timeoutMs);
