#pragma once

// The power assertions the IOKit stand-in holds, for tests and the
// application's smoke test: what a program asked of the power manager.

#include <string>
#include <vector>

namespace standin {

struct PowerAssertionRecord {
  std::string type;  // kIOPMAssertionType...
  std::string name;
  unsigned level = 0;
};

// Any thread: the assertions created and not yet released.
std::vector<PowerAssertionRecord> heldPowerAssertions();

// Any thread: how many assertions were ever created and released.
int powerAssertionsCreated();
int powerAssertionsReleased();

// Any thread: makes every later IOPMAssertionCreateWithName fail with
// kIOReturnUnsupported (true) or succeed again (false).
void refusePowerAssertions(bool refuse);

}  // namespace standin
