#pragma once

#include <cstdint>
#include <vector>

#include "core/config/UpdaterConfig.h"
#include "core/protocol/Packets.h"

// One report of an update and the status byte of the reply that accepts it.
struct Exchange {
  Command command;
  Report report;
  uint8_t accept;
};

// The exchanges of a whole update without faults, in the order the updater
// makes them: start, erase, every data block of every section, get version,
// end. `dataReports` gets the number of data blocks among them.
std::vector<Exchange> updateExchanges(const UpdaterConfig& config,
                                      const std::vector<unsigned char>& image, int& dataReports);
