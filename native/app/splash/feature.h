#pragma once
// The splash while the program starts, and the native dialog windows of the running program.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::platform {
struct NativeHost;
struct NativeDialogs;
}  // namespace tavonel::platform

namespace tavonel::splash {

// `native` started the splash before the main window; `dialogs` are the native dialog windows.
void install(host::FeatureHost& host, platform::NativeHost& native, platform::NativeDialogs& dialogs);

}  // namespace tavonel::splash
