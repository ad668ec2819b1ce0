#include "ai/UnitAI.h"
