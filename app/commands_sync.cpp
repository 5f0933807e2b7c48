#include "app/command_table.h"

namespace vc::app {

std::span<const CommandEntry> sync_commands() { return {}; }

}  // namespace vc::app
