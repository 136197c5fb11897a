#pragma once

#include <string>
#include <vector>

// Ports and counts as typed: decimal digits only, from `low` to 65535.
bool parsePort(const std::string& text, int low, int& port);

// "4100,4101": the ports of the simulated devices of `simulate --count`,
// one device each, at most kMaxSimCount. `error` says what is wrong, after
// "--device ".
bool parsePortList(const std::string& text, std::vector<int>& ports, std::string& error);

// "0", "2", "0.5": a replay's speed, from 0 to 1000, in decimal digits with
// at most one point.
bool parseSpeed(const std::string& text, double& speed);
