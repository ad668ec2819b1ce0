#include "rules/UnitServer.h"
