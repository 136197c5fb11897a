/*
 * Loads the shipped configuration documents through loadConfig and compares the resulting settings
 * and the startup lines caught by a RecordingWindow with fixed expectations. The loading tests
 * begin with initialConfig for the platform, which loadConfig then fills in. The built-in document
 * is also held against its file on disk, so the two must be changed together. The last test checks
 * how the firmware sections relate to one another instead of their exact values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config/ConfigLoader.h"
#include "tests/support/RecordingWindow.h"

namespace {

using Lines = std::vector<std::string>;

// Paths are resolved against UPDATER_SOURCE_DIR, which the build must define, so the working
// directory does not matter. A file that cannot be opened fails the expectation but does not end
// the test; the result is then an empty string.
std::string readFile(const std::string& relativePath) {
  // Binary mode keeps CR LF pairs intact. Text mode on Windows would turn them into LF and spoil
  // the byte comparisons below.
  std::ifstream file(std::string(UPDATER_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
  EXPECT_TRUE(file.good()) << relativePath;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// On Windows the empty lines are kept, here the second line and the one before the last.
const Lines kWindowsStartup = {
    "=== Dravel 8 Pro Firmware Updater ===",
    "",
    "1. Switch the Dravel 8 Pro off.",
    "2. Connect it to this computer with its USB cable.",
    "3. Hold down the MODE button and switch the device on;",
    "   keep holding the button for about three seconds.",
    "4. Click Browse and choose the firmware file (*.bin).",
    "5. Click Connect and wait until the current firmware",
    "   version appears in this list.",
    "6. Click Update and wait until the update has finished.",
    "When the update is done, the device restarts by itself",
    "with the new firmware.",
    "Warning: do not unplug the USB cable or switch the device off",
    "while the update is running!",
    "",
    " ",
};

// The same text without the two empty lines, so 14 entries instead of 16. The closing line is a
// single space, which does not count as empty and stays.
const Lines kMacStartup = {
    "=== Dravel 8 Pro Firmware Updater ===",
    "1. Switch the Dravel 8 Pro off.",
    "2. Connect it to this computer with its USB cable.",
    "3. Hold down the MODE button and switch the device on;",
    "   keep holding the button for about three seconds.",
    "4. Click Browse and choose the firmware file (*.bin).",
    "5. Click Connect and wait until the current firmware",
    "   version appears in this list.",
    "6. Click Update and wait until the update has finished.",
    "When the update is done, the device restarts by itself",
    "with the new firmware.",
    "Warning: do not unplug the USB cable or switch the device off",
    "while the update is running!",
    " ",
};

// Used for both the Windows and the Mac document, which must therefore agree in these values. A
// failing ASSERT leaves only this helper; the calling test goes on to compare the log lines.
void expectDravel8Pro(const UpdaterConfig& config) {
  EXPECT_EQ(config.m_ScriptVersion, "3.4");
  EXPECT_EQ(config.m_DeviceName, "Dravel 8 Pro Firmware");
  EXPECT_EQ(config.m_iVID, 0x5A3Cu);
  EXPECT_EQ(config.m_iPID, 0x7C21u);
  EXPECT_EQ(config.m_iBlockCount, 64u);
  // 458752 is 0x070000, the sum of the two section sizes 0x040000 and 0x030000.
  EXPECT_EQ(config.m_BinSize, 458752u);
  EXPECT_EQ(config.m_TimeoutTime, 30000);
  EXPECT_EQ(config.m_ErrorReTryCount, 3);
  // Must come before the indexing below, which would read past the end of a shorter vector.
  ASSERT_EQ(config.m_BinSection.size(), 2u);
  const BinSection& first = config.m_BinSection[0];
  EXPECT_EQ(first.binStartAddr, 0x000000);
  EXPECT_EQ(first.size, 0x040000);
  EXPECT_EQ(first.mcuStartAddr, 0x000000);
  EXPECT_EQ(first.vidAddr, 0x03FFF0);
  EXPECT_EQ(first.pidAddr, 0x03FFF2);
  EXPECT_EQ(first.verAddr, 0x03FFF4);
  EXPECT_EQ(first.verLen, 1);
  EXPECT_EQ(first.checksumAddr, 0x03FFFE);
  const BinSection& second = config.m_BinSection[1];
  EXPECT_EQ(second.binStartAddr, 0x040000);
  EXPECT_EQ(second.size, 0x030000);
  EXPECT_EQ(second.mcuStartAddr, 0x040000);
  EXPECT_EQ(second.vidAddr, 0x06FFF0);
  EXPECT_EQ(second.pidAddr, 0x06FFF2);
  // The version sits 5 bytes after the vendor field here but 4 bytes after it in the first
  // section, so one address cannot be derived from the other section.
  EXPECT_EQ(second.verAddr, 0x06FFF5);
  EXPECT_EQ(second.verLen, 1);
  EXPECT_EQ(second.checksumAddr, 0x06FFFE);
}

TEST(ShippedDocuments, BuiltinDocumentIsTheDeviceFileByteForByte) {
  const std::string& builtin = builtinConfigDocument();
  EXPECT_EQ(builtin, readFile("device/UpdaterInfo.xml"));
  // The document starts with the UTF-8 byte order mark; compare gives 0 only for equal bytes.
  EXPECT_EQ(builtin.compare(0, 3, "\xEF\xBB\xBF"), 0);
  EXPECT_NE(builtin.find("?>\r\n<UpdaterInfo"), std::string::npos);
  // The first LF must come directly after a CR, so both searches have to meet at the same line
  // break.
  EXPECT_EQ(builtin.find("\n"), builtin.find("\r\n") + 1);
}

TEST(ShippedDocuments, WindowsDocumentOnWindows) {
  RecordingWindow window;
  UpdaterConfig config = initialConfig(Platform::Windows);
  EXPECT_TRUE(loadConfig(builtinConfigDocument(), Platform::Windows, config, window));
  expectDravel8Pro(config);
  EXPECT_EQ(window.logLines(), kWindowsStartup);
}

TEST(ShippedDocuments, MacDocumentOnMac) {
  RecordingWindow window;
  UpdaterConfig config = initialConfig(Platform::Mac);
  const std::string bytes = readFile("mac/Resources/UpdaterInfo.xml");
  // Unlike the built-in document, this one has bare LF line ends and no byte order mark in front
  // of the XML declaration.
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_EQ(bytes.compare(0, 5, "<?xml"), 0);
  EXPECT_TRUE(loadConfig(bytes, Platform::Mac, config, window));
  expectDravel8Pro(config);
  EXPECT_EQ(window.logLines(), kMacStartup);
}

TEST(ShippedDocuments, TaiwanDocumentOnWindows) {
  RecordingWindow window;
  UpdaterConfig config = initialConfig(Platform::Windows);
  const std::string bytes = readFile("win/res/UpdaterInfo_1028.xml");
  EXPECT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
  EXPECT_TRUE(loadConfig(bytes, Platform::Windows, config, window));
  EXPECT_EQ(config.m_ScriptVersion, "1.0");
  EXPECT_EQ(config.m_DeviceName, "Dravel 5 Mini Firmware");
  EXPECT_EQ(config.m_iPID, 0x7C14u);
  EXPECT_EQ(config.m_BinSize, 0x50000u);
  EXPECT_EQ(config.m_BinSection.size(), 2u);
  EXPECT_EQ(config.m_TimeoutTime, 4000);
  const Lines lines = window.logLines();
  // Guards the fixed indexes below. With 16 lines, 14 and 15 are the last two: the kept empty line
  // and the single space.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines.front(), "=== Dravel 5 Mini 韌體更新程式 ===");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], " ");
}

// Verification and the update rely on the shipped layout: sections follow
// each other without gap over the whole image, and each ends in its checksum
// with the identification fields just below it.
TEST(ShippedDocuments, SectionsTileTheImage) {
  const std::pair<const char*, Platform> documents[] = {
      {"device/UpdaterInfo.xml", Platform::Windows},
      {"win/res/UpdaterInfo_1028.xml", Platform::Windows},
      {"mac/Resources/UpdaterInfo.xml", Platform::Mac},
  };
  for (const auto& document : documents) {
    RecordingWindow window;
    UpdaterConfig config = initialConfig(document.second);
    // A document that fails to load ends the whole test, so the documents after it are not
    // checked.
    ASSERT_TRUE(loadConfig(readFile(document.first), document.second, config, window));
    // Holds the end of the previous section, and 0 before the first one. For the Dravel 8 Pro it
    // goes from 0 to 0x040000 and then to 0x070000, which must equal m_BinSize.
    int32_t next = 0;
    for (const BinSection& section : config.m_BinSection) {
      const int32_t end = section.binStartAddr + section.size;
      EXPECT_EQ(section.binStartAddr, next) << document.first;
      EXPECT_EQ(section.mcuStartAddr, section.binStartAddr) << document.first;
      EXPECT_EQ(section.checksumAddr, end - 2) << document.first;
      for (int32_t field : {section.vidAddr, section.pidAddr, section.verAddr}) {
        EXPECT_GE(field, section.binStartAddr) << document.first;
        // Two bytes counted from the field must still fit below the checksum. For a version at
        // 0x03FFF4 that gives 0x03FFF6, well under 0x03FFFE.
        EXPECT_LE(field + 2, section.checksumAddr) << document.first;
      }
      next = end;
    }
    // Equality here means that the last section ends with the image, leaving no bytes uncovered.
    // The cast keeps the comparison unsigned.
    EXPECT_EQ(static_cast<uint32_t>(next), config.m_BinSize) << document.first;
  }
}

}  // namespace
