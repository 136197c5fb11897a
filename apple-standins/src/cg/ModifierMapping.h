#pragma once

#include <CoreGraphics/CGEventSource.h>

// The X11 modifier state bits as the Mac modifier flags they stand for:
// Shift, Lock (Caps Lock), Control, Mod1 (Alt, the Option key) and Mod4
// (Super, the Command key). Other bits have no Mac counterpart here.
CGEventFlags standinFlagsFromX11State(unsigned int state);
