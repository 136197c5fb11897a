#pragma once

#include <cstdint>

// Debug mode is asked for by holding Option, and nothing else, when the
// program finishes launching. `flags` is the modifier state of all event
// sources (CGEventFlags); only its device-independent part, the upper 16 of
// the low 32 bits, counts, so left or right Option both qualify while Shift,
// Control, Command, Caps Lock or fn held with it do not.
bool optionKeyAlone(uint64_t flags);
