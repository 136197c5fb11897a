#pragma once

#include <string>

// What each exit code means, as the help lists them. Made from the codes
// themselves, so that a new code cannot be left out of the help.
std::string exitCodeHelp();
