#pragma once
// The card output ("External output"): Program and its sound played out of a card, the card scan the
// outputs page asks for, and the status it shows.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::extout {
void install(host::FeatureHost& host);
}
