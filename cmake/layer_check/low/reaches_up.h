// A header of the low layer that reaches into the high one.
#pragma once
#include "high/high.h"
