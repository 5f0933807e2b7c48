#include "app/command_table.h"

namespace vc::app {

std::span<const CommandEntry> bridge_commands() { return {}; }

}  // namespace vc::app
