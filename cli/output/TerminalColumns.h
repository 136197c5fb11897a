#pragma once

#include <string>

// How much of a terminal's width a text takes: one column per character,
// two for the wide characters of East Asian scripts and emoji, so that a
// line cut to the width never ends in half a character (a lone 0xE2 of
// "\u2026") and never wraps. The text is well-formed UTF-8, as
// printableText() leaves it.
int columnsOf(const std::string& text);

// The longest start of `text` that takes at most `columns` columns, cut
// between two characters.
std::string cutToColumns(const std::string& text, int columns);
