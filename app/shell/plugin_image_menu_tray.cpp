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
#include "app/shell/gobject_ptr.h"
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
  if (!value.is_array()) return Error::invalid_argument(invalid_type(value, "a sequence of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const Json &b : value) {
    auto byte = read_u32(b);
    if (!byte.ok()) return std::move(byte).take_error();
    if (*byte > 255) return Error::invalid_argument(invalid_value(b, "a byte (0 to 255)"));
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
  const auto with_alpha = adopt_object(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  Image img;
  img.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha.get()));
  img.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha.get()));
  const int stride = gdk_pixbuf_get_rowstride(with_alpha.get());
  const guint8 *pixels = gdk_pixbuf_read_pixels(with_alpha.get());
  const std::size_t row = static_cast<std::size_t>(img.width) * 4;
  img.rgba.resize(row * img.height);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, row, img.rgba.data() + y * row);
  }
  return img;
}

Result<Image> decode(const std::vector<std::uint8_t> &bytes) {
  const auto loader = adopt_object(gdk_pixbuf_loader_new());
  GErrorPtr error;
  bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), error.out()) != 0;
  ok = gdk_pixbuf_loader_close(loader.get(), ok ? error.out() : nullptr) != 0 && ok;
  GdkPixbuf *pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (pixbuf == nullptr) {
    return Error::invalid_argument("Failed to decode the image: " + error.message("unrecognised image data"));
  }
  return image_from_pixbuf(pixbuf);
}

Result<Image> decode_file(const std::string &path) {
  if (!path.starts_with('/')) return Error::invalid_argument("The image path must be absolute: `" + path + "`");
  GErrorPtr error;
  const auto pixbuf = adopt_object(gdk_pixbuf_new_from_file(path.c_str(), error.out()));
  if (!pixbuf) {
    return Error{error.code(ErrorCode::kInvalidArgument),
                 "Failed to read the image `" + path + "`: " + error.message()};
  }
  return image_from_pixbuf(pixbuf.get());
}

void reply_image(Invoke &inv, Result<Image> image) {
  if (!image.ok()) return inv.reply.reject(image.error());
  inv.reply.resolve(resources().add(std::move(image).value()));
}

// ---- image

void new_image(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const auto rgba, inv, args.record<std::vector<std::uint8_t>>("rgba", read_bytes));
  VC_ARG(const std::uint32_t width, inv, args.u32("width"));
  VC_ARG(const std::uint32_t height, inv, args.u32("height"));
  if (width == 0 || height == 0) return inv.reply.reject("An image needs a width and a height above zero");
  if (rgba.size() / 4 / width != height || rgba.size() != std::size_t{width} * height * 4) {
    return inv.reply.reject("The RGBA data of a " + std::to_string(width) + " x " + std::to_string(height) +
                            " image must hold width x height x 4 bytes; it holds " + std::to_string(rgba.size()));
  }
  inv.reply.resolve(resources().add(Image{width, height, rgba}));
}

void image_from_bytes(Invoke &inv) {
  if (inv.bytes_payload) return reply_image(inv, decode(inv.bytes));
  const Args args(inv);
  VC_ARG(const auto bytes, inv, args.record<std::vector<std::uint8_t>>("bytes", read_bytes));
  reply_image(inv, decode(bytes));
}

void image_from_path(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string path, inv, args.string("path"));
  reply_image(inv, decode_file(path));
}

// rgba and size: `answer` of the image with the "rid" argument's id.
template <auto answer>
void with_image(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::uint64_t rid, inv, args.record<std::uint64_t>("rid", read_u64));
  std::lock_guard<std::mutex> lock(resources().mutex);
  auto it = resources().table.find(rid);
  const Image *img = it == resources().table.end() ? nullptr : std::get_if<Image>(&it->second);
  if (img == nullptr) return inv.reply.reject("No image with resource id " + std::to_string(rid));
  inv.reply.resolve(answer(*img));
}

OrderedJson image_rgba(const Image &img) { return bytes_json(img.rgba); }
OrderedJson image_size(const Image &img) { return OrderedJson{{"width", img.width}, {"height", img.height}}; }

constexpr PluginCommand kImageCommands[] = {
    {"new", new_image},
    {"from_bytes", image_from_bytes},
    {"from_path", image_from_path},
    {"rgba", with_image<image_rgba>},
    {"size", with_image<image_size>},
};

// ---- menu: bookkeeping only

void new_menu(Invoke &inv) { inv.reply.resolve(resources().add(Menu{})); }
void menu_items(Invoke &inv) { inv.reply.resolve(OrderedJson::array()); }

constexpr PluginCommand kMenuCommands[] = {
    {"new", new_menu},
    {"append", resolve_null},
    {"prepend", resolve_null},
    {"insert", resolve_null},
    {"remove", resolve_null},
    {"remove_at", resolve_null},
    {"items", menu_items},
    {"get", resolve_null},
    {"popup", resolve_null},
    {"create_default", new_menu},
    {"set_as_app_menu", resolve_null},
    {"set_as_window_menu", resolve_null},
    {"text", resolve_null},
    {"set_text", resolve_null},
    {"is_enabled", resolve_null},
    {"set_enabled", resolve_null},
    {"set_accelerator", resolve_null},
    {"set_as_windows_menu_for_nsapp", resolve_null},
    {"set_as_help_menu_for_nsapp", resolve_null},
    {"is_checked", resolve_null},
    {"set_checked", resolve_null},
    {"set_icon", resolve_null},
};

// ---- tray: bookkeeping only

void new_tray(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const auto id, inv, args.optional_string("id"));
  Resources &r = resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::uint64_t rid = r.next++;
  r.table.emplace(rid, Tray{id.value_or(std::to_string(rid))});
  inv.reply.resolve(rid);
}

// get_by_id answers the resource id of the tray with the "id" argument's
// id, or null; remove_by_id removes that tray.
template <bool remove>
void tray_by_id(Invoke &inv) {
  const Args args(inv);
  VC_ARG(const std::string id, inv, args.string("id"));
  Resources &r = resources();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.table.begin(); it != r.table.end(); ++it) {
    const Tray *tray = std::get_if<Tray>(&it->second);
    if (tray == nullptr || tray->id != id) continue;
    if (!remove) return inv.reply.resolve(it->first);
    r.table.erase(it);
    break;
  }
  inv.reply.resolve(OrderedJson());
}

constexpr PluginCommand kTrayCommands[] = {
    {"new", new_tray},
    {"get_by_id", tray_by_id<false>},
    {"remove_by_id", tray_by_id<true>},
    {"set_icon", resolve_null},
    {"set_menu", resolve_null},
    {"set_tooltip", resolve_null},
    {"set_title", resolve_null},
    {"set_visible", resolve_null},
    {"set_temp_dir_path", resolve_null},
    {"set_icon_as_template", resolve_null},
    {"set_show_menu_on_left_click", resolve_null},
};

}  // namespace

bool close_image_menu_tray_resource(std::uint64_t rid) {
  std::lock_guard<std::mutex> lock(resources().mutex);
  return resources().table.erase(rid) != 0;
}

std::span<const PluginCommand> image_commands() { return kImageCommands; }
std::span<const PluginCommand> menu_commands() { return kMenuCommands; }
std::span<const PluginCommand> tray_commands() { return kTrayCommands; }

}  // namespace vc::app::shell
