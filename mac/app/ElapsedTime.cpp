/*
 * Splits whole seconds into minutes and seconds: 75.9 gives 01:15.
 */
#include "ElapsedTime.h"

#include <cstdio>

std::string elapsedText(double seconds) {
  const int whole = static_cast<int>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", whole / 60, whole % 60);
  return text;
}
