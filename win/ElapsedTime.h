#pragma once

#include <windows.h>

#include <string>

// The elapsed-time display: whole minutes (two digits at least, more when
// needed) and seconds, from two GetTickCount values. The subtraction is
// unsigned, so a wrap of the tick counter between them does no harm.
std::wstring elapsedText(DWORD startTick, DWORD nowTick);
