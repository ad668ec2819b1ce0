#include "world/Object3DServer.h"
