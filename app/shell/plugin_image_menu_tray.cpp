// The "image", "menu" and "tray" modules, as far as a page can observe them.
// Images are decoded for real and kept by resource id; menus and trays are
// bookkeeping only: this desktop layer shows no native menu and no tray icon.
//
// image
//   new {rgba: [bytes], width, height}    -> rid (rgba holds width*height*4 bytes)
//   from_bytes {bytes: [bytes]}           -> rid (PNG, or any format GdkPixbuf reads)
//   from_path {path}                      -> rid (absolute path of an image file)
//   rgba {rid}                            -> [bytes], 8-bit RGBA rows, top to bottom
//   size {rid}                            -> {width, height}
// menu
//   new {}, create_default {}             -> rid
//   items {rid}                           -> []
//   every other command                   -> null
// tray
//   new {id?}                             -> rid (id defaults to the rid's text)
//   get_by_id {id}                        -> rid or null
//   remove_by_id {id}                     -> null
//   every other command                   -> null
// Byte arrays are JSON arrays of numbers 0..255.
#include "app/shell/plugin_image_menu_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include "app/args.h"
#include "app/dispatcher.h"
#include "app/shell/plugins.h"

namespace vc::app::shell {
namespace {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};
struct Menu {};
struct Tray {
  std::string id;
};
using Resource = std::variant<Image, Menu, Tray>;

struct Resources {
  std::mutex mutex;
  std::map<std::uint64_t, Resource> table;
  std::uint64_t next = 1;

  std::uint64_t add(Resource r) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::uint64_t rid = next++;
    table.emplace(rid, std::move(r));
    return rid;
  }
};

Resources &resources() {
  static Resources r;
  return r;
}

Result<std::vector<std::uint8_t>> read_bytes(const Json &value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const Json &b : value) {
    auto byte = read_u32(b);
    if (!byte.ok()) return fail(byte.error());
    if (*byte > 255) return fail(invalid_value(b, "a byte (0 to 255)"));
    out.push_back(static_cast<std::uint8_t>(*byte));
  }
  return out;
}

OrderedJson bytes_json(const std::vector<std::uint8_t> &bytes) {
  OrderedJson out = OrderedJson::array();
  out.get_ref<OrderedJson::array_t &>().reserve(bytes.size());
  for (std::uint8_t b : bytes) out.push_back(b);
  return out;
}

// Straight 8-bit RGBA rows out of a decoded picture of any layout.
Image image_from_pixbuf(GdkPixbuf *pixbuf) {
  GdkPixbuf *with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  Image img;
  img.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha));
  img.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha));
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guint8 *pixels = gdk_pixbuf_read_pixels(with_alpha);
  const std::size_t row = static_cast<std::size_t>(img.width) * 4;
  img.rgba.resize(row * img.height);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, row, img.rgba.data() + y * row);
  }
  g_object_unref(with_alpha);
  return img;
}

Result<Image> decode(const std::vector<std::uint8_t> &bytes) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
  GError *error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) != 0;
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) != 0 && ok;
  GdkPixbuf *pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  Result<Image> out = fail(std::string("Failed to decode the image: ") +
                           (error != nullptr ? error->message : "unrecognised image data"));
  if (pixbuf != nullptr) out = image_from_pixbuf(pixbuf);
  if (error != nullptr) g_error_free(error);
  g_object_unref(loader);
  return out;
}

Result<Image> decode_file(const std::string &path) {
  if (!path.starts_with('/')) return fail("The image path must be absolute: `" + path + "`");
  GError *error = nullptr;
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    std::string message = "Failed to read the image `" + path + "`: " + (error ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return fail(message);
  }
  Image img = image_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return img;
}

void reply_image(Invoke &inv, Result<Image> image) {
  if (!image.ok()) return inv.reply.reject(image.error());
  inv.reply.resolve(resources().add(std::move(image).value()));
}

void image_module(const std::string &command, Invoke &inv) {
  const Args args(inv);
  if (command == "new") {
    VC_ARG(const auto rgba, inv, args.record<std::vector<std::uint8_t>>("rgba", read_bytes));
    VC_ARG(const std::uint32_t width, inv, args.u32("width"));
    VC_ARG(const std::uint32_t height, inv, args.u32("height"));
    if (width == 0 || height == 0) return inv.reply.reject("An image needs a width and a height above zero");
    if (rgba.size() / 4 / width != height || rgba.size() != std::size_t{width} * height * 4) {
      return inv.reply.reject("The RGBA data of a " + std::to_string(width) + " x " + std::to_string(height) +
                              " image must hold width x height x 4 bytes; it holds " + std::to_string(rgba.size()));
    }
    return inv.reply.resolve(resources().add(Image{width, height, rgba}));
  }
  if (command == "from_bytes") {
    if (inv.bytes_payload) return reply_image(inv, decode(inv.bytes));
    VC_ARG(const auto bytes, inv, args.record<std::vector<std::uint8_t>>("bytes", read_bytes));
    return reply_image(inv, decode(bytes));
  }
  if (command == "from_path") {
    const auto path = args.string("path");
    if (!path.ok()) return inv.reply.reject(path.error());
    return reply_image(inv, decode_file(*path));
  }
  if (command == "rgba" || command == "size") {
    VC_ARG(const std::uint64_t rid, inv, args.record<std::uint64_t>("rid", read_u64));
    std::lock_guard<std::mutex> lock(resources().mutex);
    auto it = resources().table.find(rid);
    const Image *img = it == resources().table.end() ? nullptr : std::get_if<Image>(&it->second);
    if (img == nullptr) return inv.reply.reject("No image with resource id " + std::to_string(rid));
    if (command == "size") return inv.reply.resolve(OrderedJson{{"width", img->width}, {"height", img->height}});
    return inv.reply.resolve(bytes_json(img->rgba));
  }
  reply_unknown_plugin_command("image", command, inv);
}

void menu_module(const std::string &command, Invoke &inv) {
  if (command == "new" || command == "create_default") return inv.reply.resolve(resources().add(Menu{}));
  if (command == "items") return inv.reply.resolve(OrderedJson::array());
  inv.reply.resolve(OrderedJson());
}

void tray_module(const std::string &command, Invoke &inv) {
  const Args args(inv);
  if (command == "new") {
    VC_ARG(const auto id, inv, args.optional_string("id"));
    Resources &r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    const std::uint64_t rid = r.next++;
    r.table.emplace(rid, Tray{id.value_or(std::to_string(rid))});
    return inv.reply.resolve(rid);
  }
  if (command == "get_by_id" || command == "remove_by_id") {
    VC_ARG(const std::string id, inv, args.string("id"));
    Resources &r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.table.begin(); it != r.table.end(); ++it) {
      const Tray *tray = std::get_if<Tray>(&it->second);
      if (tray == nullptr || tray->id != id) continue;
      if (command == "get_by_id") return inv.reply.resolve(it->first);
      r.table.erase(it);
      break;
    }
    return inv.reply.resolve(OrderedJson());
  }
  inv.reply.resolve(OrderedJson());
}

}  // namespace

bool close_image_menu_tray_resource(std::uint64_t rid) {
  std::lock_guard<std::mutex> lock(resources().mutex);
  return resources().table.erase(rid) != 0;
}

void install_image_menu_tray_plugins() {
  install_plugin("image", image_module);
  install_plugin("menu", menu_module);
  install_plugin("tray", tray_module);
}

}  // namespace vc::app::shell
