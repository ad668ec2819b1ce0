#pragma once

// CRefObject: the counted root of the interface objects of the renderer, the
// models and the input. Unlike game objects these have no manager and no pool:
// the last Release deletes the object. Holders increment refCount directly.
// Never create one on the stack and release it.

#include <cstdint>

class CRefObject {
public:
    CRefObject() = default;
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;
    virtual ~CRefObject() = default;

    // Answers the new count; at 0 the object is gone.
    int32_t Release() {
        const int32_t left = --refCount;
        if (left == 0)
            delete this;
        return left;
    }

    int32_t refCount = 0;
};
