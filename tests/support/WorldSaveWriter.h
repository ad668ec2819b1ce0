#pragma once

// A writer of world saves in the layout of any save version from 66 on, for
// the tests of the world's save reader: it writes what a world holds as a
// game of that version would have saved it (fields a version lacked left out,
// the day length as an integer before 76, a spare byte and an empty object
// group per player before 73 and 70, no player count before 115).

#include <cstdint>

class CStream;
class CWorldServer;

void WriteWorldSave(CWorldServer& world, CStream& stream, int32_t version);
