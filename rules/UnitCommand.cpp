#include "rules/UnitCommand.h"
