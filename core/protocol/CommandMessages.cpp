/*
 * Holds the failure texts of each command with their site numbers, separately for Windows and
 * macOS. commandMessages picks the entry for a command and platform, and siteMessage puts a site
 * number into one of its texts.
 */
#include <cstdio>

#include "core/protocol/RunCommand.h"

namespace {

// One row per command, Windows site numbers first, then macOS.
struct MessageRow {
  // The lookup key; rows are found by it and not by their position.
  Command command;
  CommandMessages windows;
  CommandMessages mac;
};

constexpr const char* kUnknown = "Unknow reply code(%d)";

// Each entry is filled by position with five pairs of text and site number, so their order must
// follow the fields of CommandMessages. The texts differ in places between platforms, as in the
// letter case of the erase flash error, so the two entries of a row cannot be merged.
const MessageRow kRows[] = {
    {Command::Start,
     {"Write start code fail(%d)", 340, "Read start code reply fail(%d)", 354,
      "Can't enter into upgrade mode(%d)", 365, kUnknown, 372, "Device is not in upgrade mode(%d)", 424},
     {"Write start code fail(%d)", 332, "Read start code reply fail(%d)", 346,
      "Can't enter into upgrade mode(%d)", 357, kUnknown, 364, "Device is not in upgrade mode(%d)", 420}},
    {Command::Erase,
     {"Write erase code fail(%d)", 1070, "Read erase code reply fail(%d)", 1084, "Can't erase mcu(%d)",
      1095, kUnknown, 1102, "Device erase flash error(%d)", 1135},
     {"Write erase code fail(%d)", 1041, "Read erase code reply fail(%d)", 1055, "Can't erase mcu(%d)",
      1066, kUnknown, 1073, "Device Erase Flash Error(%d)", 1106}},
    {Command::Data,
     {"Write data fail(%d)", 1211, "Read data reply fail(%d)", 1225, "Can't write data(%d)", 1236,
      kUnknown, 1243, "Device download data Error(%d)", 1276},
     {"Write data fail(%d)", 1183, "Read data reply fail(%d)", 1197, "Can't write data(%d)", 1208,
      kUnknown, 1215, "Device download data Error(%d)", 1248}},
    {Command::GetVersion,
     {"Write get version code fail(%d)", 1310, "Read get version code reply fail(%d)", 1324,
      "Can't get version(%d)", 1335, kUnknown, 1342, "Write get version code fail(%d)", 1395},
     {"Write get version code fail(%d)", 1280, "Read get version code reply fail(%d)", 1294,
      "Can't get version(%d)", 1305, kUnknown, 1312, "Write get version code fail(%d)", 1367}},
    {Command::End,
     {"Write end code fail(%d)", 1422, "Read end code reply fail(%d)", 1436,
      "Can't enter into end mode(%d)", 1447, kUnknown, 1454, "Write end code fail(%d)", 1487},
     {"Write end code fail(%d)", 1395, "Read end code reply fail(%d)", 1409,
      "Can't enter into end mode(%d)", 1420, kUnknown, 1427, "Write end code fail(%d)", 1460}},
};

}  // namespace

// The reference points into the static table and stays valid for the whole run. A new command
// needs its own row, or it would get the Windows texts of Start.
const CommandMessages& commandMessages(Command command, Platform platform) {
  for (const MessageRow& row : kRows) {
    if (row.command == command) return platform == Platform::Windows ? row.windows : row.mac;
  }
  return kRows[0].windows;  // unreachable: every command has a row
}

// The format must take exactly one int: "Write data fail(%d)" with 1211 gives "Write data
// fail(1211)". Longer results are cut to 127 characters.
std::string siteMessage(const char* format, int site) {
  char line[128];
  std::snprintf(line, sizeof line, format, site);
  return line;
}
