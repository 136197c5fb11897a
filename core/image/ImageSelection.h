#pragma once

#include <string>

#include "BinBuffer.h"
#include "Platform.h"
#include "UpdaterConfig.h"
#include "UpdaterWindow.h"

// What Browse does after the user has chosen a file (the dialog or panel
// itself belongs to the front-end): log "Open …" with the file name, show the
// path, disable Update, load, verify, set isVerifyed, and show the platform's
// message box or alerts on failure, in each platform's order.
// `path` is the full path in UTF-8.
void selectImage(Platform platform, const std::string& path, const UpdaterConfig& config,
                 bool debug, CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window);
