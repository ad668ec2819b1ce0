#include "ai/ObjectGrid.h"
