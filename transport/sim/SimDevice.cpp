/*
 * Models the loader of a device as a state machine over a sparse flash: one 32-byte command report
 * goes in, and an answer comes out as a reply, silence or gone. handleReport checks presence and
 * the report's header, names the command from its code and the erase state, and takes a matching
 * fault before carryOut touches the flash or the mode. A fault can replace that step entirely or
 * alter the reply it built. The mode and erase flags, the page map and the report count persist
 * between calls, so the order of reports decides which are accepted.
 */
#include "transport/sim/SimDevice.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr uint8_t kStartCode = 0xC4, kEraseCode = 0xC1, kDataCode = 0xC2, kEndCode = 0xC3;

uint8_t acceptOf(SimCommand command) {
  switch (command) {
    case SimCommand::Start:
    case SimCommand::Version: return 0xF4;
    case SimCommand::Erase: return 0xF1;
    case SimCommand::Data: return 0xF2;
    case SimCommand::End: return 0xF3;
  }
  return 0;
}

// Accept and refuse codes differ by 0x10: a data block gets 0xF2 when taken and 0xE2 when refused.
uint8_t refuseOf(SimCommand command) { return static_cast<uint8_t>(acceptOf(command) - 0x10); }

// A confused loader answering as if it had been sent something else.
uint8_t otherAcceptOf(SimCommand command) {
  return command == SimCommand::Data ? acceptOf(SimCommand::Start) : acceptOf(SimCommand::Data);
}

std::array<uint8_t, 32> replyWith(uint8_t status) {
  std::array<uint8_t, 32> reply{};
  reply[0] = 0x55;
  reply[1] = 0x49;
  reply[2] = status;
  return reply;
}

}  // namespace

CSimDevice::CSimDevice(SimDeviceSettings settings) : settings_(std::move(settings)) {}

void CSimDevice::setFaults(SimFaults faults) {
  faults_ = std::move(faults);
  // The report count is not reset here, so vanishAfter counts from construction: after five
  // reports, a value of 5 makes the device absent at once, while 8 leaves it three more. A
  // negative value means no vanishing.
  present_ = faults_.vanishAfter < 0 || reportsReceived_ < faults_.vanishAfter;
}

bool CSimDevice::inFlash(uint32_t mcuAddress, uint32_t len) const {
  // The end is computed in 64 bits, so a block at 0xFFFFFFF0 of length 16 ends at 0x100000000
  // instead of wrapping to 0.
  const uint64_t start = mcuAddress, end = start + len;
  return start >= settings_.flashBase && end <= uint64_t{settings_.flashBase} + settings_.flashSize;
}

bool CSimDevice::readFlash(uint32_t mcuAddress, uint8_t* dst, uint32_t len) const {
  if (!inFlash(mcuAddress, len)) return false;
  uint64_t address = mcuAddress;
  for (uint32_t done = 0; done < len;) {
    const uint32_t offset = static_cast<uint32_t>(address % kFlashPageSize);
    // A range is split at page borders: 16 bytes from 0x1FFA take 6 from the first page and 10
    // from the next.
    const uint32_t piece = std::min(len - done, kFlashPageSize - offset);
    const auto page = pages_.find(static_cast<uint32_t>(address / kFlashPageSize));
    if (page == pages_.end()) {
      std::memset(dst + done, 0xFF, piece);
    } else {
      std::memcpy(dst + done, page->second.data() + offset, piece);
    }
    done += piece;
    address += piece;
  }
  return true;
}

bool CSimDevice::writeFlash(uint32_t mcuAddress, const uint8_t* src, uint32_t len) {
  if (!inFlash(mcuAddress, len)) return false;
  copyIntoFlash(mcuAddress, src, len);
  return true;
}

// Does no range check; callers must have passed inFlash first.
void CSimDevice::copyIntoFlash(uint32_t mcuAddress, const uint8_t* src, uint32_t len) {
  uint64_t address = mcuAddress;
  for (uint32_t done = 0; done < len;) {
    const uint32_t offset = static_cast<uint32_t>(address % kFlashPageSize);
    const uint32_t piece = std::min(len - done, kFlashPageSize - offset);
    std::vector<uint8_t>& page = pages_[static_cast<uint32_t>(address / kFlashPageSize)];
    // The map lookup creates a missing page empty; it is filled with FF so that the bytes around
    // this write still read as erased.
    if (page.empty()) page.assign(kFlashPageSize, 0xFF);
    std::memcpy(page.data() + offset, src + done, piece);
    done += piece;
    address += piece;
  }
}

SimCommand CSimDevice::classify(uint8_t code) const {
  switch (code) {
    case kEraseCode: return SimCommand::Erase;
    case kDataCode: return SimCommand::Data;
    case kEndCode: return SimCommand::End;
    // Start and get version share one code, told apart by whether an erase has happened.
    // handleReport has already dropped unknown codes.
    default: return erased_ ? SimCommand::Version : SimCommand::Start;
  }
}

// Finds the first unspent fault for the command and uses up one turn. With skip 2 and count 1, the
// third such report is hit and later ones are not; a negative count does not run out.
const SimFault* CSimDevice::takeFault(SimCommand command) {
  for (SimFault& fault : faults_.perCommand) {
    if (fault.command != command || fault.count == 0) continue;
    if (fault.skip > 0) {  // not yet: this report goes through untouched
      --fault.skip;
      return nullptr;
    }
    if (fault.count > 0) --fault.count;
    return &fault;
  }
  return nullptr;
}

SimAnswer CSimDevice::handleReport(const uint8_t* report, int len) {
  SimAnswer answer;
  if (!present_) {
    answer.kind = SimAnswer::Kind::Gone;
    return answer;
  }
  ++reportsReceived_;
  // The report that reaches the limit is still processed below: with vanishAfter 3 the third is
  // answered and the fourth finds the device gone. Ignored reports count too.
  if (faults_.vanishAfter >= 0 && reportsReceived_ >= faults_.vanishAfter) present_ = false;

  uint8_t bytes[32] = {};
  if (report && len > 0) std::memcpy(bytes, report, static_cast<size_t>(std::min(len, 32)));
  const uint8_t code = bytes[2];
  const bool known = code == kStartCode || code == kEraseCode || code == kDataCode || code == kEndCode;
  if (bytes[0] != 0x55 || bytes[1] != 0x4F || !known) return answer;  // ignored

  const SimCommand command = classify(code);
  const SimFault* fault = takeFault(command);
  answer.kind = SimAnswer::Kind::Reply;
  answer.delayMs = faults_.reportTimeMs;
  // Silent, Refuse and OtherStatus bypass carryOut, so the flash and mode stay as they were.
  if (fault && fault->type == SimFaultType::Silent) {
    answer.kind = SimAnswer::Kind::Silent;
  } else if (fault && fault->type == SimFaultType::Refuse) {
    answer.reply = replyWith(refuseOf(command));
  } else if (fault && fault->type == SimFaultType::OtherStatus) {
    answer.reply = replyWith(otherAcceptOf(command));
  } else {
    const bool done = carryOut(command, bytes, answer.reply);
    if (fault && fault->type == SimFaultType::NonzeroOffset3) answer.reply[3] = 0x07;
    if (done && fault && fault->type == SimFaultType::StaleVersion) {
      std::copy(staleVersion_.begin() + 3, staleVersion_.end(), answer.reply.begin() + 3);
    }
    if (fault && fault->type == SimFaultType::Late) answer.delayMs = lateReplyMs();
  }
  return answer;
}

int CSimDevice::lateReplyMs() const {
  if (faults_.lateMs >= 0) return faults_.lateMs;
  // Late, but soon enough after the time-out that a careful host still sees
  // it come while it waits for it.
  const int timeout = std::max(settings_.hostTimeoutMs, 0);
  // Adds half the time-out, capped at 500 ms and at least 1: 400 gives 600, 3000 gives 3500, 0
  // gives 1.
  return timeout + std::max(std::min(timeout, 1000) / 2, 1);
}

bool CSimDevice::carryOut(SimCommand command, const uint8_t* report,
                          std::array<uint8_t, 32>& reply) {
  bool done = false;
  switch (command) {
    case SimCommand::Start:
    case SimCommand::Version:
      upgradeMode_ = true;
      done = true;
      break;
    case SimCommand::Erase:
      if (upgradeMode_) {
        // Must run before the pages are cleared, or the saved version would read as all FF.
        fillVersion(staleVersion_);
        pages_.clear();
        erased_ = true;
        done = true;
      }
      break;
    case SimCommand::Data: {
      const uint32_t address = (uint32_t{report[3]} << 24) | (uint32_t{report[4]} << 16) |
                               (uint32_t{report[5]} << 8) | report[6];
      unsigned sum = 0;
      // Sixteen bytes of FF add up to 0x0FF0, so the sum always fits the two checksum bytes, high
      // byte first.
      for (int i = 9; i < 25; ++i) sum += report[i];
      const unsigned checksum = (unsigned{report[30]} << 8) | report[31];
      if (upgradeMode_ && erased_ && sum == checksum && inFlash(address, 16)) {
        copyIntoFlash(address, report + 9, 16);
        done = true;
      }
      break;
    }
    case SimCommand::End:
      if (upgradeMode_) {
        upgradeMode_ = false;  // back to the firmware just written
        erased_ = false;
        done = true;
      }
      break;
  }
  reply = replyWith(done ? acceptOf(command) : refuseOf(command));
  // Comes after replyWith, which builds a fresh reply and would wipe the version bytes.
  if (done && (command == SimCommand::Start || command == SimCommand::Version)) fillVersion(reply);
  return done;
}

void CSimDevice::fillVersion(std::array<uint8_t, 32>& reply) const {
  size_t at = 3;
  for (size_t i = 0; i < settings_.versionAddrs.size() && at < reply.size(); ++i, ++at) {
    const int64_t mcu = settings_.versionAddrs[i];
    uint8_t byte = 0xFF;  // a field outside the flash reads as erased
    // The range is checked before narrowing, so 0x100000000 cannot turn into address 0. A failed
    // read leaves the FF in place.
    if (mcu >= 0 && mcu <= UINT32_MAX) readFlash(static_cast<uint32_t>(mcu), &byte, 1);
    reply[at] = byte;
  }
}
