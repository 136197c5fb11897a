/*
 * Maps each kind of line to the fixed name that JSON events carry.
 */
#include "cli/output/LineKind.h"

const char* eventName(LineKind kind) {
  switch (kind) {
    case LineKind::Log: return "log";
    case LineKind::Message: return "message";
    case LineKind::Error: return "error";
    case LineKind::Diagnostic: return "diagnostic";
    case LineKind::Phase: return "phase";
    case LineKind::Progress: return "progress";
    case LineKind::Waiting: return "waiting";
    case LineKind::Device: return "device";
    case LineKind::Timing: return "timing";
    case LineKind::Outcome: return "outcome";
    case LineKind::Summary: return "summary";
    case LineKind::Result: return "result";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a kind that has no case.
  return "log";
}
