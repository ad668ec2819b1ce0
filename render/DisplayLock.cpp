/*
 * Builds one recursive mutex on first call and shares it.
 */
#include "render/DisplayLock.h"

std::recursive_mutex& GetDisplayLock() {
    static std::recursive_mutex lock;
    return lock;
}
