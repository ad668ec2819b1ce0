/*
 * Implements the deleting release, the fatal stop on count overflow, and in-place destruction
 * under a temporary extra reference.
 */
#include "net/RefCounted.h"

#include "core/FatalError.h"

int32_t CRefCounted::Release() {
    --refCount;
    // Copied out first because the member is gone once the object is deleted.
    const int32_t remaining = refCount;
    if (remaining == 0)
        delete this;
    return remaining;
}

void CRefCounted::ReportCountOverflow() {
    ReportFatalError("Reference count overflow (more than 65535 holders of one object)");
}

void CClonable::DestroyGuarded() {
    AddRef();
    DestroyInPlace();
    DropRef();
}
