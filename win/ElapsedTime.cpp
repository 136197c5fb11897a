#include "ElapsedTime.h"

#include "TextUtil.h"
#include "WideText.h"

std::wstring elapsedText(DWORD startTick, DWORD nowTick) {
  return utf8ToWide(elapsedText(static_cast<double>((nowTick - startTick) / 1000)));
}
