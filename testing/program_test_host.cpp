// The program as page tests start it: app/main.cpp's start, with the
// --automation switch that lets WebKitWebDriver control it, and the test-only
// setting overrides taken from VC_TEST_SETTING_<name> variables so
// that a page test can point the GitHub addresses at a fake server. Built
// only with the tests; the program itself reads no such variable.
#include <memory>

#include "app/shell/shell.h"
#include "app/startup.h"
#include "testing/setting_overrides.h"

int main(int argc, char **argv) {
  vc::testing::install_setting_overrides_from_environment();
  auto states = std::make_unique<vc::app::StateRegistry>();
  vc::app::prepare_process(*states);
  return vc::app::shell::run_application(std::move(states), argc, argv, {.offer_automation = true});
}
