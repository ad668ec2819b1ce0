#include "ai/AIMap.h"
