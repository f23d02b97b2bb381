#pragma once
// The capture modes a V4L2 device offers, read with the kernel's enumeration calls: every pixel
// format's sizes and, for each size, its rates. The mode the device is set to now comes first (for a
// capture card it is the signal it receives); the rest follow in the driver's order. A stepwise or
// continuous size range lists its smallest and largest size.
//
//   deviceModes (node)      the listed modes; empty for a node that is no capture device or is gone
//   modesOf (listed)        the distinct modes of a listing, sorted largest first
//
// Blocking: a call may take as long as the driver does; callers run it off the interface thread.
#include <string>
#include <vector>

#include "app/platform/capture/device_listings.h"

namespace tavonel::platform {

std::vector<ListedMode> deviceModes(const std::string& node);
std::vector<CaptureMode> modesOf(const std::vector<ListedMode>& listed);

}  // namespace tavonel::platform
