#include "ai/MovePlan.h"
