#pragma once
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::phones {
// The phone camera service's frame step: started while phone inputs exist or a page shows phone
// links, stopped when neither, fed the links and tallies, and its status written for the pages.
void install(host::FeatureHost& host);
}  // namespace tavonel::phones
