#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/UpdaterConfig.h"
#include "core/image/BinBuffer.h"

// Builds an image that passes verification for `config`, for demos, tests,
// benchmarks and fuzz seeds: every 16-byte block starts with its own offset (4 bytes, big-endian)
// followed by A5 5A ..., so a dump shows at once which block went where; each
// section carries the configured vendor and product id, the version bytes
// and its checksum.
//
// `version` holds one byte per version byte of the configuration (the verLen
// of all sections together, in section order); empty means 01 for each.
// Returns false with a one-line reason when the configuration cannot hold
// such an image (fields outside the image, ids wider than 16 bits, sections
// that overwrite each other's checksummed bytes) or `version` has the wrong
// length.
bool makeImage(const UpdaterConfig& config, const std::vector<uint8_t>& version, CBinBuffer& image,
               std::string& error);

// The number of version bytes the configuration asks for.
int versionByteCount(const UpdaterConfig& config);
