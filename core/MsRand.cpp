/*
 * Holds the one shared generator, created with seed 1 on first use.
 */
#include "core/MsRand.h"

CMsRand& CrtRand() {
    static CMsRand generator;
    return generator;
}
