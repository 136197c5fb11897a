#pragma once

// Stand-in umbrella header (Linux builds only): only the event-source state.
#include <CoreGraphics/CGEventSource.h>
