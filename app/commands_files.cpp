#include "app/command_table.h"

namespace vc::app {

std::span<const CommandEntry> files_commands() { return {}; }

}  // namespace vc::app
