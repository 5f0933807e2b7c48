// The sync commands' bodies, called by the application's command table.
#pragma once

#include "sync/github/apply.h"
#include "sync/github/auth.h"
#include "sync/github/client.h"
#include "sync/github/collab_feed.h"
#include "sync/github/pages.h"
#include "sync/github/preview.h"
#include "sync/github/repo_commands.h"
#include "sync/github/workspaces.h"
