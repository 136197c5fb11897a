#pragma once

#include <string>
#include <vector>

#include "core/config/UpdaterConfig.h"

// The configuration both ends of the guest's tests agree on: the document in
// `path`, or the built-in one when `path` is empty. False, with `error` set,
// when it cannot be read or loaded.
bool loadDeviceConfig(const std::string& path, UpdaterConfig& config, std::string& error);

// The whole file, or false with `error` set.
bool readFileBytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);
