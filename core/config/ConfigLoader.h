#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config/UpdaterConfig.h"
#include "core/log/MessageLog.h"
#include "core/log/Platform.h"

// Loads an UpdaterInfo document from its bytes into `config`: parsing,
// reading every item, the corrections of timeout and retryCount (each kept
// between a floor and a ceiling), the refusal of sections that are empty,
// leave the 32-bit flash address space, share flash with another section or
// have their ids, version bytes or checksum outside themselves, and the
// startup message written to `log` line by line. Where the bytes come from
// (the Windows resource, the macOS bundle file, a document compiled into the
// program) is the caller's business.
//
// Returns false at the first read error or refusal after logging its one line; the items
// read before it stay stored. libxml2's global state is released on return.
bool loadConfig(const char* bytes, size_t length, Platform platform, UpdaterConfig& config,
                IMessageLog& log);

// The longest document the loader parses. The device's own document is a
// few kilobytes; a longer one is refused before it is parsed (or, by a
// caller that learns the length first, before it is read).
constexpr size_t kMaxConfigDocumentLength = size_t{4} << 20;

// True when a document of `length` bytes may be loaded; otherwise false
// after logging the loader's refusal ("Can't parser config") and a line
// that says the document is too large.
bool acceptConfigLength(uint64_t length, IMessageLog& log);

inline bool loadConfig(const std::string& bytes, Platform platform, UpdaterConfig& config,
                       IMessageLog& log) {
  return loadConfig(bytes.data(), bytes.size(), platform, config, log);
}

// The device's own document, compiled into the program (the Windows one:
// UTF-8 with byte-order mark, CR LF line ends).
const std::string& builtinConfigDocument();
