#include "rules/StrikePlan.h"
