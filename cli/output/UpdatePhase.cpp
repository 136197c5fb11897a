/*
 * Gives each update phase a fixed lower-case word, with empty text for None and, after the switch,
 * for a value outside the enumeration.
 */
#include "cli/output/UpdatePhase.h"

const char* phaseName(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::None: return "";
    case UpdatePhase::Verify: return "verify";
    case UpdatePhase::Connect: return "connect";
    case UpdatePhase::Erase: return "erase";
    case UpdatePhase::Writing: return "writing";
    case UpdatePhase::Version: return "version";
    case UpdatePhase::End: return "end";
  }
  return "";
}
