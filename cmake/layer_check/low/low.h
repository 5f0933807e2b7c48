// A header of the low layer.
#pragma once
