#include "ai/UnitAlertState.h"
