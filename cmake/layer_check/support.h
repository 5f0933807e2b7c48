// A header of the test support.
#pragma once
