#pragma once
// The real tavonel-engine for the switcher's tests (the shared engine test kit).
#include "main/tests/engine_test_kit.h"

namespace switcher_test {

using namespace std::chrono;
using enginetest::EngineProc;
using enginetest::runFfmpeg;

inline std::string uniqueBase(const char* tag) { return enginetest::uniqueName("tvn-sw-", tag); }

}  // namespace switcher_test
