#pragma once

#include "BinBuffer.h"
#include "MessageLog.h"
#include "Platform.h"
#include "UpdaterConfig.h"

// Checks the loaded image against the configuration: size, then per section
// vendor id, product id and checksum; logs its lines and returns the verdict.
// With `debug` set, the version bytes are logged before "Bin verify passed".
bool verifyBin(const CBinBuffer& image, const UpdaterConfig& config, bool debug, Platform platform,
               IMessageLog& log);
