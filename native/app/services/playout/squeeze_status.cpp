/*
 * Defines the program's single copy of the save status text.
 */
#include "app/services/playout/squeeze_status.h"

namespace tavonel::playout {

std::string squeezeSaveStatus = "All changes saved";

}  // namespace tavonel::playout
