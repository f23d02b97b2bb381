#include "app/addinput/feature.h"

#include <memory>

#include "app/addinput/add_input.h"
#include "app/host/host.h"

namespace tavonel::addinput {

void install(host::FeatureHost& host) {
  auto state = std::make_shared<AddInputPage>();
  host.keep<std::shared_ptr<AddInputPage>>(state);
  host.provide(*state);  // the Zoom feature tells the page of the Zoom account
  registerAddInputPage(host.pages(), state);
}

}  // namespace tavonel::addinput
