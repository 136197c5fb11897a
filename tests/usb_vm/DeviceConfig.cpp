/*
 * Takes the built-in document, replaces it with the file's bytes when a path is given, and parses
 * the result for the Windows platform. The loader's own messages are dropped, so a failure reaches
 * the caller as one line in `error`.
 */
#include "tests/usb_vm/DeviceConfig.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/config/ConfigLoader.h"

namespace {

class DiscardedLog : public IMessageLog {
 public:
  void showLog(const std::string&) override {}
};

}  // namespace

bool readFileBytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "can't open " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool loadDeviceConfig(const std::string& path, UpdaterConfig& config, std::string& error) {
  std::string document = builtinConfigDocument();
  if (!path.empty()) {
    std::vector<unsigned char> bytes;
    if (!readFileBytes(path, bytes, error)) return false;
    // An empty file leaves an empty document here; it does not fall back to the built-in one.
    document.assign(bytes.begin(), bytes.end());
  }
  DiscardedLog log;
  if (loadConfig(document, Platform::Windows, config, log)) return true;
  error = "the configuration " + (path.empty() ? std::string("(built-in)") : path) +
          " does not load";
  return false;
}
