/*
 * Keeps a shared, changeable save status text that starts as everything saved.
 */
#include "app/playout/squeeze_status.h"

namespace tavonel::playlist {

std::string squeezeSaveStatus = "All changes saved";

}  // namespace tavonel::playlist
