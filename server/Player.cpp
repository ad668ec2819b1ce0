#include "server/Player.h"
