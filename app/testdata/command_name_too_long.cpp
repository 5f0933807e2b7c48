// Must not compile: a command name longer than the table's buckets allow.
// The app tests compile this file and expect the build to stop at the name.
#include "app/command_table.h"

namespace {

void arm_noop(vc::app::Invoke &) {}

constexpr vc::app::CommandEntry kCommands[] = {
    {"split_markdown_into_sections_x", vc::app::Mode::Sync, arm_noop},
};

}  // namespace

int main() { return kCommands[0].arm == nullptr ? 1 : 0; }
