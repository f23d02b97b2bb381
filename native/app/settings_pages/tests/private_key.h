#pragma once
// A private configuration folder for one test, so the protected strings use a key of that test alone;
// the configuration variable comes back as it was when the test ends.
#include <cstdlib>

#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::test {

struct PrivateKey {
  systest::TempFolder dir;
  systest::ScopedEnv env{"XDG_CONFIG_HOME"};
  PrivateKey() { ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1); }
};

}  // namespace tavonel::test
