#pragma once
// The squeezeback designer's save status, as its header shows it; the interface thread changes it.
#include <string>

namespace tavonel::playout {

extern std::string squeezeSaveStatus;

}  // namespace tavonel::playout
