#include "rules/AnimSequence.h"
