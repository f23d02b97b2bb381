#pragma once
// Operating-system error texts in the one form every process reports them:
// the system's message, then " (os error N)".
#include <string>

namespace sys {

std::string osErrorText(int code);
// The text of the calling thread's current errno.
std::string lastOsErrorText();

}  // namespace sys
