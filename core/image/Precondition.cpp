/*
 * Prints the failed expression with its place, flushes stderr, then aborts without returning.
 */
#include "core/image/Precondition.h"

#include <cstdio>
#include <cstdlib>

void preconditionFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, expression);
  std::fflush(stderr);
  std::abort();
}
