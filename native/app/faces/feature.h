#pragma once
// Faces and tracking in the running program: the face pass after the per-input requests (before the
// effects are sent, so a moved shape goes out in the same frame), the face finder shared with the
// portrait output's subject tracking and with the feed editor.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::faces {
void install(host::FeatureHost& host);
}
