#pragma once

#include "cli/options/CommandLineParser.h"

// The values that CLI11 took as text, checked in the order a user meets
// them and stored. `emptyWait`: "--wait=" was typed, which CLI11 reads as a
// bare --wait.
ParseResult checkValues(const CommandLineParser& parser, bool emptyWait);
