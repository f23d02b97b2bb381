#pragma once
// The operator's screen in the running program: the switcher view as the main view with its scopes and
// view settings, the confirm prompt, the toasts, the keyboard shortcuts and the stingers page.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::mainwindow {

void install(host::FeatureHost& host);

}  // namespace tavonel::mainwindow
