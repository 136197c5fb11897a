/*
 * Builds the text of a udev rule from the configured ids and name, and the shell command that
 * pipes such a rule into its place.
 */
#include "cli/device/UdevRule.h"

#include <cstdio>

#include "cli/output/PrintableText.h"

const char kUdevRulePath[] = "/etc/udev/rules.d/70-updater.rules";
const char kUdevReloadCommand[] = "sudo udevadm control --reload";
const char kUdevTriggerCommand[] = "sudo udevadm trigger";

std::string udevInstallCommand() { return std::string("updater-cli udev-rule | sudo tee ") + kUdevRulePath; }

bool udevRule(const UpdaterConfig& config, std::string& rule, std::string& error) {
  // The format below pads to four digits but does not cut: 0x12345 would come out as five. On this
  // failure `rule` keeps what it held.
  if (config.m_iVID > 0xFFFF || config.m_iPID > 0xFFFF) {
    char text[96];
    std::snprintf(text, sizeof text, "the configured ids 0x%X:0x%X are not USB ids", config.m_iVID,
                  config.m_iPID);
    error = text;
    return false;
  }
  // udev compares sysfs attribute text, which the kernel writes as four
  // small hexadecimal digits.
  char ids[64];
  // Padded as well as small: 0x12A is written 012a.
  std::snprintf(ids, sizeof ids, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\"",
                config.m_iVID, config.m_iPID);
  rule = "# " + printableText(config.m_DeviceName) +
         ": read and write access for the user logged in at the seat.\n"
         "# Install as " + kUdevRulePath + " (uaccess needs a number below 73).\n"
         "SUBSYSTEM==\"hidraw\", " + std::string(ids) + ", TAG+=\"uaccess\"\n";
  return true;
}
