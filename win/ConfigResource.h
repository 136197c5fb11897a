#pragma once

#include <windows.h>

#include "core/config/UpdaterConfig.h"
#include "core/log/MessageLog.h"

// Loads the configuration document built into `module` (resource "RT_XML"
// 129, in the user-interface language or else the language-neutral one)
// into `config`. Logs "Can't find config resource" or "Can't load config
// resource" when the resource is missing; the rest is the core's loader.
bool loadConfigResource(HMODULE module, UpdaterConfig& config, IMessageLog& log);
