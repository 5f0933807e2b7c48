// A source of the low layer whose own header includes the high layer.
#include "low/reaches_up.h"
