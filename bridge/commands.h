// The tool bridge's command bodies: the AI command-line tools (cli.h),
// repository cloning (git_clone.h), the studio runner (studio_runner.h). The
// studio's state record is studio_state.h.
#pragma once

#include "bridge/cli.h"
#include "bridge/git_clone.h"
#include "bridge/studio_preview.h"
#include "bridge/studio_runner.h"
#include "bridge/studio_session.h"
#include "bridge/studio_state.h"
