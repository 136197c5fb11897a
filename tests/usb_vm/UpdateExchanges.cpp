/*
 * Builds the ordered list of reports for one update, each paired with the check for its answer:
 * start, erase, the data blocks of each section in configuration order, get version, end. Nothing
 * is sent here.
 */
#include "tests/usb_vm/UpdateExchanges.h"

std::vector<Exchange> updateExchanges(const UpdaterConfig& config,
                                      const std::vector<unsigned char>& image, int& dataReports) {
  std::vector<Exchange> exchanges;
  exchanges.push_back({Command::Start, makeCommandReport(code::kStart), acceptStatus(Command::Start)});
  exchanges.push_back({Command::Erase, makeCommandReport(code::kErase), acceptStatus(Command::Erase)});
  dataReports = 0;
  for (const BinSection& section : config.m_BinSection) {
    uint16_t counter = 0;
    // A section of 40 bytes gives blocks at offsets 0, 16 and 32. The last is still filled to 16
    // bytes from the image, with 0xFF beyond the image's end.
    for (int64_t offset = 0; offset < section.size; offset += 16) {
      uint8_t block[16];
      for (int i = 0; i < 16; ++i) {
        const int64_t at = int64_t{section.binStartAddr} + offset + i;
        block[i] = at < static_cast<int64_t>(image.size()) ? image[static_cast<size_t>(at)] : 0xFF;
      }
      const uint32_t address = static_cast<uint32_t>(section.mcuStartAddr) + static_cast<uint32_t>(offset);
      exchanges.push_back(
          {Command::Data, makeDataReport(address, counter, block), acceptStatus(Command::Data)});
      // The counter starts at 0 in each section and wraps at the block count: with 4 it runs 0, 1,
      // 2, 3, 0.
      const uint32_t next = counter + 1u;
      counter = static_cast<uint16_t>(next < config.m_iBlockCount ? next : 0);
      ++dataReports;
    }
  }
  exchanges.push_back(
      {Command::GetVersion, makeCommandReport(code::kGetVersion), acceptStatus(Command::GetVersion)});
  exchanges.push_back({Command::End, makeCommandReport(code::kEnd), acceptStatus(Command::End)});
  return exchanges;
}
