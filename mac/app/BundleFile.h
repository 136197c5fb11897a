#pragma once

#include <string>

// Reads the whole file at `path` (UTF-8) into `bytes`. False, with `bytes`
// untouched, when the file cannot be opened or measured.
bool readWholeFile(const std::string& path, std::string& bytes);
