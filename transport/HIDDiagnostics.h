#pragma once

#include <cstdio>

// Where a backend writes its diagnostic lines (the macOS backend's "run
// loop", "attach callback", ...). They are not the updater's log. Standard
// output unless a front-end says otherwise: one whose log is standard output
// sends them elsewhere, once, before it opens a device.
inline FILE*& hidDiagnosticStream() {
  static FILE* stream = stdout;
  return stream;
}
