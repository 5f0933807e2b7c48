// vc-asset-gen: compresses the generated front end into the asset table that
// is linked into the program.
//
//   vc-asset-gen <front-end folder> <table.cpp> <table.bin>
//
// Each output is rewritten only when its content changes, so an unchanged
// front end causes no recompilation.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/asset_gen/asset_pack.h"

namespace {

bool same_content(const std::filesystem::path &path, const std::string &content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return old == content;
}

bool write_if_changed(const std::filesystem::path &path, const std::string &content) {
  if (same_content(path, content)) return true;
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vc-asset-gen <front-end folder> <table.cpp> <table.bin>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1], source = argv[2], blob = argv[3];
  auto packed = vc::app::pack_front_end(root);
  if (!packed.ok()) {
    std::fprintf(stderr, "vc-asset-gen: %s\n", packed.error().c_str());
    return 1;
  }
  const auto bytes = vc::app::table_blob(*packed);
  const std::string blob_text(bytes.begin(), bytes.end());
  const std::string blob_abs = std::filesystem::absolute(blob).string();
  // The blob first: the source names it, and its compilation depends on it.
  if (!write_if_changed(blob, blob_text) || !write_if_changed(source, vc::app::table_source(*packed, blob_abs))) {
    std::fprintf(stderr, "vc-asset-gen: cannot write %s or %s\n", source.c_str(), blob.c_str());
    return 1;
  }
  std::size_t original = 0;
  for (const auto &f : packed->files) original += f.original_size;
  std::printf("vc-asset-gen: %zu files, %zu bytes stored for %zu bytes, %zu scripts, %zu displacement pairs\n",
              packed->files.size(), bytes.size(), original, packed->script_hashes.size(), packed->disps.size());
  return 0;
}
