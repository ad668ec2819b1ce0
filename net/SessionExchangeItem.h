#pragma once

// An offered item in the serialised form an exchange item (kind 16) carries:
// the offering client writes each item of its exchange party into a stream,
// and the partner rebuilds the items from the streams into its own copy of
// that party. Stream layout (little-endian):
//   with a spell: i32 spell key, i32 spell kind code, i32 spell kind word,
//                 then the spell's saved form;
//   without:      i32 -1;
//   i32 item kind code, i32 item record word, then the item's saved form.
// The key is the sender's and means nothing here: the rebuilt spell gets a
// key of the receiving manager and is given to the item directly.

#include <string>

class CItem;
class CItemManager;
class CSpellManager;
class CStream;

// Appends the item, and the spell it carries, at the stream's position.
void WriteExchangeItem(CStream& stream, CItem& item);

// A new item (unheld, as the item manager makes them) rebuilt from the
// stream's position in the managers, with its spell made in `spells`. Null
// when the bytes do not hold a whole item of a known kind (the stream came
// from a peer): nothing is left registered then, and `error`, when given,
// says what was wrong.
CItem* ReadExchangeItem(CStream& stream, CItemManager& items, CSpellManager& spells, std::string* error = nullptr);
