// A source of the high layer that includes the test support.
#include "high/high.h"
#include "support.h"
