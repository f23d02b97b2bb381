#pragma once
// The Outputs page in the running program, with the data-row steps of the main window and the
// shortcuts.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::outputs_page {

void install(host::FeatureHost& host);

}  // namespace tavonel::outputs_page
