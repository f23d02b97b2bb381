#pragma once
// A look's number members as the effects read them: a finite number, else the default (text, null,
// and the infinities and NaN a hand-edited file may hold all read as missing).
#include <cmath>

#include <nlohmann/json.hpp>

namespace tavonel::effects {

inline double finiteOr(const nlohmann::json& v, double fallback) {
  if (!v.is_number()) return fallback;
  const double d = v.get<double>();
  return std::isfinite(d) ? d : fallback;
}

}  // namespace tavonel::effects
