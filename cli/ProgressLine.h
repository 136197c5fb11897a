#pragma once

#include <string>

// The live progress line of an update on a terminal:
//   "[############..................]  40%  01:05  436 blocks/s"
// `position` is the progress bar position 0..1000 that the update worker
// sets, `blocks` the number of data reports the device has accepted.
std::string formatProgressLine(int position, double elapsedSeconds, long blocks);
