#pragma once

// True when the first argument of the command line is exactly "-debug"
// (case-sensitive, as the system splits command lines); later arguments
// are not looked at.
bool debugSwitchGiven(const wchar_t* commandLine);
