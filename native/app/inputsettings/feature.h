#pragma once
// The Input Settings window.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::inputsettings {

void install(host::FeatureHost& host);

}  // namespace tavonel::inputsettings
