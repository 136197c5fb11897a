/*
 * Finds, loads and locks the embedded XML resource, then hands a copy of its bytes to the core's
 * loader, whose result it returns.
 */
#include "win/ConfigResource.h"

#include <string>

#include "core/config/ConfigLoader.h"
#include "win/resource.h"

bool loadConfigResource(HMODULE module, UpdaterConfig& config, IMessageLog& log) {
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_UPDATERINFO), L"RT_XML");
  if (resource == nullptr) {
    log.showLog("Can't find config resource");
    return false;
  }
  HGLOBAL loaded = ::LoadResource(module, resource);
  if (loaded == nullptr) {
    log.showLog("Can't load config resource");
    return false;
  }
  DWORD size = ::SizeofResource(module, resource);
  const char* bytes = static_cast<const char*>(::LockResource(loaded));
  // A failed lock leaves no bytes to copy, so the size must be 0 as well; the parser then gets an
  // empty document.
  if (bytes == nullptr) size = 0;
  // A copy that ends in a zero byte; the parser gets the length without it.
  const std::string document(bytes != nullptr ? bytes : "", size);
  return loadConfig(document.data(), document.size(), Platform::Windows, config, log);
}
