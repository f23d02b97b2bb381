#pragma once
// Live captions: the recogniser beside the program ("speech" folder), its models in the data folder,
// the caption views on Program and the caption files beside recordings.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::speech {
void install(host::FeatureHost& host);
}
