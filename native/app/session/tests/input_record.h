#pragma once
// An input record as the tests build one: an id, a kind, its stored
// description, and the engine source and name where a test gives them.
#include <string>

#include <nlohmann/json.hpp>

#include "app/session/input.h"

namespace tvtest {

inline tavonel::Input inputRecord(const std::string& id, const std::string& kind,
                                  nlohmann::json settings = nlohmann::json::object(), const std::string& source = "",
                                  const std::string& name = "") {
  tavonel::Input in;
  in.id = id;
  in.kind = kind;
  in.name = name;
  in.sourceId = source;
  in.settings = std::move(settings);
  return in;
}

}  // namespace tvtest
