// The tool bridge's command bodies: the AI command-line tools (cli.h) and
// repository cloning (git_clone.h). The studio's state record is
// studio_state.h.
#pragma once

#include "bridge/cli.h"
#include "bridge/git_clone.h"
#include "bridge/studio_state.h"
