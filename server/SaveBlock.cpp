#include "server/SaveBlock.h"

// Stand-in bodies: the save container replaces them.

uint32_t SaveChecksum(const void* /*data*/, size_t /*size*/) {
    return 0;
}

bool ReadSaveBlock(CMemoryStream& /*destination*/, uint32_t /*magic*/, int32_t /*highest*/, int32_t /*lowest*/,
                   CStream& /*source*/) {
    return false;
}

void WriteSaveBlock(CStream& /*destination*/, uint32_t /*magic*/, int32_t /*version*/, CMemoryStream& /*source*/) {}
