// A source of the high layer, including downwards.
#include "high/high.h"
