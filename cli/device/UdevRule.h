#pragma once

#include <string>

#include "core/config/UpdaterConfig.h"

// A udev rule that lets the user logged in at the seat open the configured
// device's hidraw node (the uaccess tag), with a comment naming the device.
// Returns false with a reason when the ids do not fit 16 bits (a vid or pid
// that did not convert when the configuration was loaded).
bool udevRule(const UpdaterConfig& config, std::string& rule, std::string& error);

// Where the rule goes, and the commands that install it and make udev apply
// it at once: the help of udev-rule, the hint for a device this user may not
// open and the README all give these words.
extern const char kUdevRulePath[];
extern const char kUdevReloadCommand[];
extern const char kUdevTriggerCommand[];
// "updater-cli udev-rule | sudo tee " and the rule's path.
std::string udevInstallCommand();
