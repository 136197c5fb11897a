#pragma once

#include <cstdio>
#include <string>

#include "core/config/UpdaterConfig.h"
#include "core/image/BinBuffer.h"
#include "core/log/Platform.h"
#include "core/log/UpdaterWindow.h"

// Which characters of a path end a folder's name, for the file name that
// the Windows texts show in "Open %s" (the macOS texts always cut at '/').
// - WindowsDialog: the Windows dialog hands over backslash paths; the name
//   follows the last backslash, and a path without one is shown whole.
// - Windows: a path typed on Windows may separate with '/' as well as '\'.
// - Posix: a backslash is an ordinary character of a name, so the Windows
//   rule finds no separator and the path is shown as it was given.
enum class PathSyntax { WindowsDialog, Windows, Posix };

// What Browse does after the user has chosen a file (the dialog or panel
// itself belongs to the front-end): log "Open …" with the file name, show the
// path, disable Update, load, verify, set isVerifyed, and show the platform's
// message box or alerts on failure, in each platform's order. A file whose
// length is not the configured size is refused with the size error before
// its content is read.
// `path` is the full path in UTF-8.
// `path` as the platform's dialog or panel hands it over.
void selectImage(Platform platform, const std::string& path, const UpdaterConfig& config,
                 bool debug, CBinBuffer& image, bool& isVerifyed, IUpdaterWindow& window);

// The same for a file the front-end has already opened (and checked) for
// reading: it is read through `file`, from its start, and never opened again
// by name, so that the name cannot be pointed elsewhere in between. The
// caller keeps ownership. A null `file` opens `path` as above. `syntax`: how
// `path` separates its folders.
void selectImage(Platform platform, PathSyntax syntax, const std::string& path, FILE* file,
                 const UpdaterConfig& config, bool debug, CBinBuffer& image, bool& isVerifyed,
                 IUpdaterWindow& window);
