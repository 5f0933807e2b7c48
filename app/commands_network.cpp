#include "app/command_table.h"

namespace vc::app {

std::span<const CommandEntry> network_commands() { return {}; }

}  // namespace vc::app
