#include "ai/Motivation.h"
