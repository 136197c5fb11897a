#pragma once

#include <string>

// The files named on the command line, checked before any work starts so
// that a wrong name gets one clear line instead of a run that fails later.

// True when `path` names a regular file that this process can read; else
// false with a reason such as "No such file or directory" or "is a directory".
bool checkReadableFile(const std::string& path, std::string& reason);

// Reads a whole regular file into `bytes`; false with a reason otherwise.
bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason);
