// The resources of the image, menu and tray modules live in one table of
// numeric ids per process.
#pragma once

#include <cstdint>

namespace vc::app::shell {

// Frees the image, menu or tray with this resource id; false when there is
// none. The "resources" module's close command is the page's way to it.
bool close_image_menu_tray_resource(std::uint64_t rid);

}  // namespace vc::app::shell
