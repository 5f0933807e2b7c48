// vc-contract: writes the front end's declaration of the command table
// (app/contract.h), or checks that a checked-in copy reads the same.
//   vc-contract <file>           writes the declaration to <file>
//   vc-contract --check <file>   fails when <file> differs from the table
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/contract.h"

int main(int argc, char **argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: vc-contract [--check] <file>\n");
    return 2;
  }
  const char *path = argv[argc - 1];
  if (vc::Status valid = vc::app::check_contract(); !valid.ok()) {
    std::fprintf(stderr, "vc-contract: the command table's types: %s\n", valid.error().c_str());
    return 1;
  }
  const std::string text = vc::app::typescript_declaration();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    const std::string present((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || present != text) {
      std::fprintf(stderr,
                   "vc-contract: %s does not match the command table; `ninja web_contract` in the build "
                   "folder writes it again (then build the front end to see what the change breaks)\n",
                   path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "vc-contract: could not write %s\n", path);
    return 1;
  }
  return 0;
}
