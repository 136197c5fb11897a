#pragma once

#include <cstddef>
#include <string>

#include "MessageLog.h"
#include "Platform.h"
#include "UpdaterConfig.h"

// Loads an UpdaterInfo document from its bytes into `config`: parsing,
// reading every item, the corrections of timeout and retryCount, and the
// startup message written to `log` line by line. Where the bytes come from
// (the Windows resource, the macOS bundle file, a document compiled into the
// program) is the caller's business.
//
// Returns false at the first read error after logging its one line; the items
// read before it stay stored. libxml2's global state is released on return.
bool loadConfig(const char* bytes, size_t length, Platform platform, UpdaterConfig& config,
                IMessageLog& log);

inline bool loadConfig(const std::string& bytes, Platform platform, UpdaterConfig& config,
                       IMessageLog& log) {
  return loadConfig(bytes.data(), bytes.size(), platform, config, log);
}

// The device's own document, compiled into the program (the Windows one:
// UTF-8 with byte-order mark, CR LF line ends).
const std::string& builtinConfigDocument();
