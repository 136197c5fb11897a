#pragma once

#include <cstdint>
#include <vector>

#include "core/config/UpdaterConfig.h"
#include "core/image/BinBuffer.h"
#include "core/log/MessageLog.h"
#include "core/log/Platform.h"

// Checks the loaded image against the configuration: size, then per section
// vendor id, product id and checksum; logs its lines and returns the verdict.
// With `debug` set, the version bytes are logged before "Bin verify passed".
bool verifyBin(const CBinBuffer& image, const UpdaterConfig& config, bool debug, Platform platform,
               IMessageLog& log);

// The size check of verifyBin on its own, for a file whose length is known
// before its content is read: true, logging nothing, when `fileSize` is the
// configured size; otherwise logs what verifyBin logs for that image
// ("Verify bin file", then the size error) and returns false, so that a
// file of the wrong size is refused without reading it.
bool verifyBinSize(int64_t fileSize, const UpdaterConfig& config, IMessageLog& log);

// The image's version bytes as verification reads them: the verLen bytes at
// verAddr of every section, in section order, which is also the order the
// device reports its version in. A group outside the image is left out (the
// image could not have passed verification).
std::vector<uint8_t> imageVersionBytes(const CBinBuffer& image, const UpdaterConfig& config);
