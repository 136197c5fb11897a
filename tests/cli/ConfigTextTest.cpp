// The command line's texts about a configuration: its description and the
// udev rule.
#include <gtest/gtest.h>

#include "cli/commands/ConfigDescription.h"
#include "cli/device/UdevRule.h"
#include "tests/support/SmallConfig.h"

namespace {

// Compares two text producers with literal expected output, each starting from smallConfig() with
// only the fields under test changed: describeConfig() returns its lines as a vector, while
// udevRule() fills a rule or an error and tells which by its bool result.
TEST(ConfigDescription, ShowsEveryValueOfTheConfiguration) {
  UpdaterConfig config = smallConfig();
  // In 32 bits -1 is all ones, so Section 2 must read 0xFFFFFFFF, without a minus sign.
  config.m_BinSection[1].mcuStartAddr = -1;  // a bit pattern, shown as the document has it
  EXPECT_EQ(describeConfig(config),
            (std::vector<std::string>{
                "Device:       Bench Unit",
                "Title:        Bench Unit Updater V1.2",
                "Vendor id:    0x1234",
                "Product id:   0x5678",
                "Image size:   0x000100 (256 bytes)",
                "Block count:  4",
                "Sections:     2",
                "  Section 1: binStartAddr 0x000000  size 0x000080  mcuStartAddr 0x008000",
                "             vidAddr 0x000070  pidAddr 0x000072  verAddr 0x000074  verLen 1"
                "  checksumAddr 0x00007E",
                "  Section 2: binStartAddr 0x000080  size 0x000080  mcuStartAddr 0xFFFFFFFF",
                "             vidAddr 0x0000F0  pidAddr 0x0000F2  verAddr 0x0000F4  verLen 2"
                "  checksumAddr 0x0000FE",
                "Time-out:     1000 ms",
                "Attempts:     2",
            }));
}

TEST(UdevRule, GivesTheSeatUserTheConfiguredDevice) {
  UpdaterConfig config = smallConfig();
  // The rule must carry the ids as 5a3c and 7c21: sysfs writes them in lower case and udev
  // compares case-sensitively.
  config.m_iVID = 0x5A3C;
  config.m_iPID = 0x7C21;
  // A line feed copied into the rule would end its comment line early and leave "Unit" as a rule
  // line; a question mark replaces it.
  config.m_DeviceName = "Bench\nUnit";
  std::string rule, error;
  ASSERT_TRUE(udevRule(config, rule, error)) << error;
  EXPECT_EQ(rule,
            "# Bench?Unit: read and write access for the user logged in at the seat.\n"
            "# Install as /etc/udev/rules.d/70-updater.rules (uaccess needs a number below 73).\n"
            "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"5a3c\", ATTRS{idProduct}==\"7c21\", "
            "TAG+=\"uaccess\"\n");

  // USB ids have 16 bits, so this one must be refused.
  config.m_iPID = 0xFFFFFFFF;
  EXPECT_FALSE(udevRule(config, rule, error));
  EXPECT_EQ(error, "the configured ids 0x5A3C:0xFFFFFFFF are not USB ids");
}

}  // namespace
