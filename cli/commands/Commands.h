#pragma once

#include <string>
#include <vector>

#include "cli/options/CliOptions.h"
#include "cli/options/CommandRow.h"
#include "cli/output/TerminalWindow.h"

// One function per subcommand; each returns the program's exit code.
int runFlash(const CliOptions& options, TerminalWindow& window);
int runVerify(const CliOptions& options, TerminalWindow& window);
int runConnect(const CliOptions& options, TerminalWindow& window);
int runInfo(const CliOptions& options, TerminalWindow& window);
int runList(const CliOptions& options, TerminalWindow& window);
int runMakeImage(const CliOptions& options, TerminalWindow& window);
int runSimulate(const CliOptions& options, TerminalWindow& window);
int runUdevRule(const CliOptions& options, TerminalWindow& window);

// connect and flash with a device choice of the caller's (tests bring a
// source of their own).
class DeviceChoice;
int runConnect(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice);
int runFlash(const CliOptions& options, TerminalWindow& window, DeviceChoice& choice);

// Every command, in the order help lists them.
const std::vector<CommandRow>& commandTable();
// The row of the command called `name`; null for none.
const CommandRow* findCommandRow(const std::string& name);

// Parses the arguments after the program name against the command table.
ParseResult parseCommandLine(const std::vector<std::string>& args);

// Runs options.command.
int dispatchCommand(const CliOptions& options, TerminalWindow& window);
