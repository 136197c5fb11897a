/*
 * Counts whole seconds only: a difference of 61999 ticks is formatted as 61 seconds.
 */
#include "win/ElapsedTime.h"

#include "core/config/TextUtil.h"
#include "core/config/WideText.h"

std::wstring elapsedText(DWORD startTick, DWORD nowTick) {
  return utf8ToWide(elapsedText(static_cast<double>((nowTick - startTick) / 1000)));
}
