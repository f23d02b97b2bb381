#pragma once
// The add-input page.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::addinput {

void install(host::FeatureHost& host);

}  // namespace tavonel::addinput
