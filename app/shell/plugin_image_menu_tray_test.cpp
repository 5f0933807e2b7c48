/*
 * Checks the image, menu and tray commands through plugin_test::call, which hands back an ok flag
 * and a JSON value: the result, or an error text when the call is refused. A tiny picture with
 * known pixels goes in as bytes, as a file and as raw RGBA, and has to come back as the same 16
 * numbers. Ids returned by one call feed the next, so the order of calls within a test matters.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/shell/gobject_ptr.h"
#include "app/shell/plugin_image_menu_tray.h"
#include "app/shell/plugin_test_support.h"
#include "testing/temp_dir.h"

namespace vc::app::shell {
namespace {

using ::testing::StartsWith;

using plugin_test::call;

// A 2 x 2 PNG without an alpha channel: red, green / blue, white.
std::vector<std::uint8_t> rgb_png() {
  // Each row is 6 colour bytes and 2 bytes of padding, which gives the row stride of 8 passed
  // below. The pixbuf uses this array without copying it, so the array has to outlive it.
  const guint8 pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
  const auto pb =
      adopt_object(gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, 2, 2, 8, nullptr, nullptr));
  gchar *buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb.get(), &buffer, &size, "png", nullptr, nullptr));
  // Frees the GLib buffer on return, after the vector has taken its copy.
  const GCharPtr held(buffer);
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

// The same four pixels row by row, with alpha 255 added and no row padding: 4 pixels x 4 bytes =
// 16 numbers.
const Json kRgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

TEST(ImageModule, DecodesPngFromBytesAndFilesToRgba) {
  const auto png = rgb_png();
  auto from_bytes = call("plugin:image|from_bytes", {{"bytes", png}}, "game-dev-map");
  ASSERT_TRUE(from_bytes.ok) << from_bytes.value;
  const auto rid = from_bytes.value.get<std::uint64_t>();
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}).value.dump(), R"({"width":2,"height":2})");
  EXPECT_EQ(Json::parse(call("plugin:image|rgba", {{"rid", rid}}).value.dump()), kRgba);

  const auto file = std::filesystem::path(plugin_test::test_root()) / "picture.png";
  testing::write_file(file, std::string(png.begin(), png.end()));
  auto from_path = call("plugin:image|from_path", {{"path", file.string()}});
  ASSERT_TRUE(from_path.ok) << from_path.value;
  // Both images are still held at this point, so their ids must differ.
  EXPECT_NE(from_path.value, from_bytes.value);
  EXPECT_EQ(Json::parse(call("plugin:image|rgba", {{"rid", from_path.value}}).value.dump()), kRgba);

  // Freed through the resources module's close, the id is gone.
  EXPECT_TRUE(close_image_menu_tray_resource(rid));
  EXPECT_FALSE(close_image_menu_tray_resource(rid));
  EXPECT_EQ(call("plugin:image|size", {{"rid", rid}}).value, "No image with resource id " + std::to_string(rid));
}

TEST(ImageModule, RefusesBadInput) {
  auto made = call("plugin:image|new", {{"rgba", kRgba}, {"width", 2}, {"height", 2}});
  ASSERT_TRUE(made.ok) << made.value;
  EXPECT_EQ(Json::parse(call("plugin:image|rgba", {{"rid", made.value}}).value.dump()), kRgba);

  struct Case {
    const char *command;
    Json args;
    const char *starts;
  };
  // The 3 x 2 case needs 24 bytes but gets 16. The 4294967295 square needs nearly 2^66 bytes,
  // beyond 64 bits, so a wrapped product must not pass. With width 0 the empty data has the
  // matching length, so only a check of the sides themselves refuses it.
  const Case cases[] = {
      {"new", {{"rgba", kRgba}, {"width", 3}, {"height", 2}}, "The RGBA data of a 3 x 2 image must hold"},
      {"new", {{"rgba", kRgba}, {"width", 4294967295u}, {"height", 4294967295u}}, "The RGBA data of a"},
      {"new", {{"rgba", Json::array()}, {"width", 0}, {"height", 1}}, "An image needs a width and a height"},
      {"new", {{"rgba", {256}}, {"width", 1}, {"height", 1}}, "invalid args `rgba`"},
      {"from_bytes", {{"bytes", {1, 2, 3, 4}}}, "Failed to decode the image"},
      {"from_path", {{"path", "picture.png"}}, "The image path must be absolute"},
      {"from_path", {{"path", "/nonexistent/picture.png"}}, "Failed to read the image"},
      {"rgba", {{"rid", 999999}}, "No image with resource id 999999"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command + (" " + c.args.dump()).substr(0, 80));
    auto r = call(std::string("plugin:image|") + c.command, c.args);
    // Stops here on an unexpected success, whose value need not be the string read next.
    ASSERT_FALSE(r.ok);
    EXPECT_THAT(r.value.get<std::string>(), StartsWith(c.starts));
  }
}

TEST(MenuAndTray, AnswerWithIdsAndNulls) {
  auto menu = call("plugin:menu|new", Json::object());
  ASSERT_TRUE(menu.ok && menu.value.is_number_unsigned()) << menu.value;
  EXPECT_EQ(call("plugin:menu|items", {{"rid", menu.value}}).value, OrderedJson::array());
  EXPECT_TRUE(call("plugin:menu|set_text", {{"rid", menu.value}, {"text", "x"}}, "game-dev-map").value.is_null());

  auto tray = call("plugin:tray|new", {{"id", "main-tray"}});
  ASSERT_TRUE(tray.ok) << tray.value;
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "main-tray"}}).value, tray.value);
  EXPECT_TRUE(call("plugin:tray|set_tooltip", {{"rid", tray.value}, {"tooltip", "t"}}).value.is_null());
  EXPECT_TRUE(call("plugin:tray|remove_by_id", {{"id", "main-tray"}}).ok);
  // Removing a tray makes its name answer null, not an error.
  EXPECT_TRUE(call("plugin:tray|get_by_id", {{"id", "main-tray"}}).value.is_null());
}

}  // namespace
}  // namespace vc::app::shell
