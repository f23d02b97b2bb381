#pragma once
// Live comments on air: the chat readers run while a comments graphic is on air and their newest
// comments go to the renderer's pages.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::comments {
void install(host::FeatureHost& host);
}
