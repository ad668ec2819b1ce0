#include "ai/SoundEventWheel.h"
