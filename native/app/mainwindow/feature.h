#pragma once
// The operator's screen's parts the frame asks for: the confirm prompt, the toasts, the keyboard shortcuts and the stingers page.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::mainwindow {

void install(host::FeatureHost& host);

}  // namespace tavonel::mainwindow
