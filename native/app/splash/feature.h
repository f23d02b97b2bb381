#pragma once
// The splash while the program starts, and the native dialog windows of the running program.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::splash {

// The program's native host (started the splash before the main window) and its native dialog windows
// come with the host's program objects; without them (a test) nothing is installed.
void install(host::FeatureHost& host);

}  // namespace tavonel::splash
