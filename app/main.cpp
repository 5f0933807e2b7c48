// vellumcraft: the desktop program.
#include <cstdio>
#include <memory>

#include "app/startup.h"

#ifdef VC_HAVE_SHELL
#include "app/shell/shell.h"
#endif

int main(int argc, char **argv) {
  auto states = std::make_unique<vc::app::StateRegistry>();
  // Runs in both builds, before the shell takes over ownership of the registry.
  vc::app::prepare_process(*states);
#ifdef VC_HAVE_SHELL
  return vc::app::shell::run_application(std::move(states), argc, argv);
#else
  (void)argc;
  (void)argv;
  // Without a shell there is no program to run, so the exit status reports failure.
  std::fprintf(stderr, "vellumcraft: this build has no desktop shell\n");
  return 1;
#endif
}
