#pragma once
// The system check in the running program: the check's step at the live services, its page "syscheck".
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::syscheck {
void install(host::FeatureHost& host);
}
