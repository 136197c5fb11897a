#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "transport/sim/SimFaults.h"

struct SimDeviceSettings {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint32_t flashBase = 0;  // MCU address of the first flash byte
  uint64_t flashSize = 0;  // up to the end of the 32-bit address space
  // The MCU address of each version byte, in the order the device reports
  // them after the start and get version codes; one outside the flash reads
  // as erased (FF).
  std::vector<int64_t> versionAddrs;
  // The host's read time-out: a Late reply comes after it.
  int32_t hostTimeoutMs = 0;
};

// What the device does with one output report.
struct SimAnswer {
  enum class Kind { Reply, Silent, Gone };
  Kind kind = Kind::Silent;
  std::array<uint8_t, 32> reply{};
  int delayMs = 0;  // how long the device takes before the reply is there
};

// The device's loader: a state machine over a flash, answering one command
// report with one reply report, with faults that can be switched on per
// command. It knows nothing of the host: the in-process adapter, the loopback
// server and other hosts feed it reports and carry its answers. One caller at
// a time; it has no lock.
//
// States: normal firmware -> start code -> upgrade mode -> erase -> erased
// (data reports write) -> end code -> normal firmware. Erase, data and end
// outside upgrade mode, data before an erase, a bad block checksum and an
// address outside the flash are refused. Reports without the 0x55 0x4F header
// or with an unknown code are ignored (no answer).
class CSimDevice {
 public:
  explicit CSimDevice(SimDeviceSettings settings);

  void setFaults(SimFaults faults);

  uint16_t vid() const { return settings_.vid; }
  uint16_t pid() const { return settings_.pid; }
  // False once the device went away (vanishAfter); it stays away.
  bool isPresent() const { return present_; }
  bool inUpgradeMode() const { return upgradeMode_; }
  int reportsReceived() const { return reportsReceived_; }

  // Short reports are taken as zero-padded to 32 bytes.
  SimAnswer handleReport(const uint8_t* report, int len);
  // How long a Late reply takes from its report.
  int lateReplyMs() const;

  uint32_t flashBase() const { return settings_.flashBase; }
  // False, and nothing copied, when the range is not all inside the flash.
  // Bytes never written since the last erase read as 0xFF.
  bool readFlash(uint32_t mcuAddress, uint8_t* dst, uint32_t len) const;
  // Puts bytes into the flash directly, as if an earlier firmware were there.
  bool writeFlash(uint32_t mcuAddress, const uint8_t* src, uint32_t len);
  // Takes over what `other`'s flash holds, as a device that starts again
  // keeps its flash; `other` must have been made with the same settings.
  void copyFlashFrom(const CSimDevice& other) { pages_ = other.pages_; }
  // How many pages of kFlashPageSize bytes the flash holds in memory.
  size_t flashPagesHeld() const { return pages_.size(); }

  // The flash is kept per page, and only the pages written since the last
  // erase: sections far apart in the address space (one near 0, one near
  // 4 GiB) cost what they hold, not the distance between them.
  static constexpr uint32_t kFlashPageSize = 4096;

 private:
  bool inFlash(uint32_t mcuAddress, uint32_t len) const;
  void copyIntoFlash(uint32_t mcuAddress, const uint8_t* src, uint32_t len);
  SimCommand classify(uint8_t code) const;
  const SimFault* takeFault(SimCommand command);
  bool carryOut(SimCommand command, const uint8_t* report, std::array<uint8_t, 32>& reply);
  void fillVersion(std::array<uint8_t, 32>& reply) const;

  SimDeviceSettings settings_;
  SimFaults faults_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> pages_;  // by address / kFlashPageSize
  bool present_ = true;
  bool upgradeMode_ = false;
  bool erased_ = false;
  int reportsReceived_ = 0;
  // The version bytes the flash held at the last erase, from offset 3 of
  // the reply on, for a StaleVersion answer.
  std::array<uint8_t, 32> staleVersion_{};
};
