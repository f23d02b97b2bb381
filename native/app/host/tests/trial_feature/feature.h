#pragma once
// The trial feature: one of each thing a feature registers (a step, a page with its body, a request and
// an action), each counted in `Seen`, which it provides for a test to find.
#include <string>
#include <vector>

namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::trial {

inline constexpr const char* kPageId = "trial";
inline constexpr const char* kRequestKey = "trial:";
inline constexpr const char* kActionId = "trialPing";

struct Seen {
  int steps = 0;
  int drawn = 0;
  int actions = 0;
  std::vector<std::string> requests;  // what came after the key
};

void install(host::FeatureHost& host);

}  // namespace tavonel::trial
