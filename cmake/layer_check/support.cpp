// The test support's source.
#include "support.h"
