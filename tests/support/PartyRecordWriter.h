#pragma once

// Writes party records as older data versions laid them out, so that tests
// and fuzz seeds build each version's fixture in memory: the member fields a
// version lacks are left out, the characteristics are cut to that version's
// length and the money is plain before the masked form. The current layout is
// CParty::Write's own.

#include <cstdint>

class CParty;
class CPartyMember;
class CStream;

// The party's record at the data version; `mask` is the money mask written
// from the masked versions on (the game draws it at random).
void WritePartyRecord(CStream& stream, const CParty& party, int32_t dataVersion, bool values, uint32_t mask = 0);
// One member record at the data version.
void WriteMemberRecord(CStream& stream, const CPartyMember& member, int32_t dataVersion);
// The instance lists and state records of two empty managers: the start of a
// record without items after the zone name and entrance.
void WriteEmptyManagers(CStream& stream);
