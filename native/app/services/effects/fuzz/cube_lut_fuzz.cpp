// Feeds whole .cube files to the LUT reader an input's effect stack uses. Beyond the sanitizers it
// checks that a refused file says why in one of the reader's own sentences, and that a table read is
// 2 to 33 points per axis with exactly one RGB byte triple per point.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "sys/base64.h"

using namespace tavonel::effects;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json lut;
  std::string error;
  if (!parseCubeLut("look.cube", text, lut, error)) {
    if (error != kLut1dRefused && error != kLutInvalid) std::abort();
    return 0;
  }
  if (!error.empty() || !lut.is_object() || lut.value("name", "") != "look.cube") std::abort();
  const auto side = lut.find("size");
  const auto table = lut.find("data");
  if (side == lut.end() || !side->is_number_integer() || table == lut.end() || !table->is_string()) std::abort();
  const int64_t m = side->get<int64_t>();
  if (m < 2 || m > 33) std::abort();
  if (sys::base64Decode(table->get<std::string>()).size() != static_cast<size_t>(m * m * m * 3)) std::abort();
  return 0;
}
