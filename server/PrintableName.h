#pragma once

// The name test a player's login passes through before its name is used:
// only printable ASCII (blank included, bytes 0x80 and above refused), at
// least minLength characters, at most maxLength examined. A name that fills
// all maxLength characters without a terminator is accepted as it stands;
// nothing beyond text[maxLength - 1] is ever read.

#include <cstdint>

bool IsPrintableName(const char* text, int32_t maxLength, int32_t minLength);
