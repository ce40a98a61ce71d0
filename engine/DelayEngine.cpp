#include "engine/DelayEngine.h"
