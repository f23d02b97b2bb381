#include "app/addinput/feature.h"

#include <memory>

#include "app/addinput/add_input.h"
#include "app/host/host.h"

namespace tavonel::addinput {

void install(host::FeatureHost&) { registerAddInputPage(std::make_shared<AddInputPage>()); }

}  // namespace tavonel::addinput
