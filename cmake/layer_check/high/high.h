// A header of the high layer.
#pragma once
#include "low/low.h"
