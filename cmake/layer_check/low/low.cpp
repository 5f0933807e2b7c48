// A source of the low layer that includes only its own layer.
#include "low/low.h"
