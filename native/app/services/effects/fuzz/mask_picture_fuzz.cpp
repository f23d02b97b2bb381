// Feeds picture files to the mask reader an input's effect stack uses, sent as the data URL the
// Input Settings window stores, and the raw bytes to the data URL reader itself. Beyond the
// sanitizers it checks that a mask read fits 1024 pixels a side with four bytes a pixel, and that a
// mask refused once is refused again from the cache (the resolver of the whole run).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/services/effects/effects.h"
#include "sys/base64.h"

using namespace tavonel::effects;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)decodeDataUrl(std::string(reinterpret_cast<const char*>(data), size));
  const std::string url = "data:image/png;base64," + sys::base64Encode(data, size);
  MaskCache cache;
  Mask mask;
  const bool ok = cache.resolve(url, mask);
  if (ok) {
    if (mask.width < 1 || mask.height < 1 || mask.width > 1024 || mask.height > 1024 || mask.key != maskKey(url) ||
        sys::base64Decode(mask.data).size() != size_t(mask.width) * mask.height * 4)
      std::abort();
  }
  Mask again;
  if (cache.resolve(url, again) != ok || cache.size() != 1 || (ok && again.data != mask.data)) std::abort();
  return 0;
}
