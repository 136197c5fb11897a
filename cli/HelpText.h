#pragma once

#include <string>

// The text of `updater-cli --help`, with the exit codes.
std::string toolHelp();

// The text of `updater-cli COMMAND --help`; COMMAND must be known.
std::string commandHelp(const std::string& command);
