#include "ElapsedTime.h"

#include <cwchar>

std::wstring elapsedText(DWORD startTick, DWORD nowTick) {
  DWORD seconds = (nowTick - startTick) / 1000;
  wchar_t text[32];
  std::swprintf(text, 32, L"%02d:%02d", static_cast<int>(seconds / 60),
                static_cast<int>(seconds % 60));
  return text;
}
