#pragma once

// Stand-in umbrella header (Linux builds only).
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
