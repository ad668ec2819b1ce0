#pragma once

// Whole-packet compression of the player links. Each end of a link holds one
// CLzCompressor per direction and keeps it for the link's life: the window
// carries from packet to packet, so both ends must squeeze and unsqueeze the
// same packets in the same order. Neither function resets the compressor.

#include "net/MemoryStream.h"

#include <cstdint>

class CLzCompressor;

// Compresses source's bytes 0 .. GetLength (its open bit byte closed first)
// into output, which is resized to the packed length and rewound. False when
// the compressor could not produce the block (output left empty).
bool Squeeze(CMemoryStream& source, CLzCompressor& compressor, CMemoryStream& output);

// Unpacks the one block held in source's bytes into output (resized, rewound).
// A block that claims more than maxUnpacked bytes, is cut short or damaged
// answers false with output empty; the compressor must then be Reset, as its
// peer's state is no longer matched.
bool Unsqueeze(CMemoryStream& source, CLzCompressor& compressor, CMemoryStream& output, uint32_t maxUnpacked);
